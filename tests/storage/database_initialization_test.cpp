// Opening the store at start-up: the clean first run, the second run, compatibility mode, the
// two attempts with the clean-up that moves damaged boxes aside, and a store in use elsewhere.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/util/base64.h"
#include "core/util/scheduler.h"
#include "platform_fixture.h"
#include "storage/database_initialization_service.h"
#include "storage/database_key_error.h"
#include "store/box_cipher.h"
#include "store/store.h"

namespace zelvar::test {
namespace {

using namespace std::chrono_literals;

// Gives each start the same device description. Tests that start twice over one installation
// expect the second start to read what the first wrote, so nothing about the device may differ
// between the two.
class FixedSource final : public DeviceInfoSource {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    Json platformInfo() const override { return Json::object({{"machineId", "5d3e6a1c-0000-4000-8000-000000000001"}}); }
    Json appInfo() const override {
        return Json::object({{"version", "1.0.0"}, {"build", "1"}, {"appName", "Zelvar"}, {"packageName", "zelvar"}});
    }
    ScreenInfo primaryScreen() const override { return {}; }
    QString locale() const override { return QStringLiteral("en_US"); }
};

// What one start left behind: error is null when initialization finished and holds the exception
// otherwise. A start that succeeds or is refused on its first attempt has pauses == 0; one that
// needed a second attempt has pauses == 1.
struct Outcome {
    std::exception_ptr error;
    int pauses = 0;  // 500 ms pauses between attempts
};

// One start of the program over the installation: a store of its own, a fresh protected
// storage object, and a manual scheduler for the pause between the attempts.
struct Start {
    // Keeps a reference, so the Installation must outlive the Start. The tests declare it first
    // for that reason.
    explicit Start(const Installation& inst) : inst(inst) {}
    const Installation& inst;
    Store store;
    // Declared after store because it is built from it. Members are destroyed in reverse order, so
    // the service goes before the store it works on.
    DatabaseInitializationService service{store, inst.paths, std::make_shared<FixedSource>(),
                                          QStringLiteral("zelvar-fallback-key")};

    // Drives a whole initialization without real waiting. The call itself runs up to the first
    // pause, which shows as a pending timer; the loop then fires each timer by hand and counts it,
    // and runTask collects the result or the exception.
    Outcome run() {
        // Must be in place before the service is called, so that the pause between attempts lands
        // on this scheduler and not on a real clock.
        ScopedManualScheduler manual;
        ManualScheduler& scheduler = manual.scheduler;
        Outcome out;
        auto task = service.initializeStoreWithEncryption(inst.storage());
        // Ends at once when the first attempt settles the matter. A pause of another length fails
        // the expectation, but the loop still goes on.
        while (scheduler.pendingCount() > 0) {
            EXPECT_EQ(scheduler.nextDueIn(), 500ms);
            scheduler.advance(500ms);
            ++out.pauses;
        }
        // The failure is kept, not rethrown, so that a test can still look at the pauses, the log
        // and the files after a failed start.
        try {
            runTask(std::move(task));
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    }
    // The box must already be open, so call run() first. runTask finishes the write before this
    // returns, which lets a test read the box file right afterwards.
    void put(const QString& box, const QString& key, const QString& value) {
        runTask(store.box(box)->put(BoxKey(key), Value(value)));
    }
    // A missing key gives nullopt, which the tests use to tell a lost entry from one that holds an
    // empty string.
    std::optional<QString> get(const QString& box, const QString& key) {
        const auto v = store.box(box)->get(BoxKey(key));
        return v ? std::optional<QString>(v->as<QString>()) : std::nullopt;
    }
};

QString boxFile(const Installation& inst, const QString& name) {
    return inst.storeDir() + u'/' + name + QStringLiteral(".zbox");
}

// Reads the key through a fresh storage object, so it is what the next start would find. Both
// results are dereferenced unchecked: call it only after a start has stored a key.
QByteArray databaseKey(const Installation& inst) {
    return *base64::decode(*runTask(inst.storage()->read(QStringLiteral("store_database_encryption_key"))));
}

// A frame whose checksum is right under `key` but whose value is a GameRecord (tag 34) with
// no fields, which cannot be decoded.
QByteArray undecodableRecordFrame(const QByteArray& key) {
    const BoxCipher cipher(key);
    // The explicit size is needed because the second byte is zero; without it the array would end
    // after the first byte. 0x22 is the tag 34, and the zero is the field count.
    const QByteArray plain("\x22\x00", 2);
    QByteArray value;
    cipher.encrypt(plain.constData(), size_t(plain.size()), value);
    const QByteArray k = QByteArray("\x01\x01", 2) + "r";
    // The length counts the whole frame, itself and the checksum included: 4 + 3 key bytes + the
    // encrypted value + 4. With a 32-byte encrypted value that is 43.
    const quint32 length = quint32(4 + k.size() + value.size() + 4);
    QByteArray frame;
    // Lowest byte first: a length of 43 is written as 2b 00 00 00. The checksum below is written
    // the same way.
    for (int i = 0; i < 4; ++i) frame += char((length >> (8 * i)) & 0xff);
    frame += k + value;
    // Starts from the key's own checksum and covers the length, key and value written so far. The
    // frame therefore passes under this key and fails under another key or none, which is what
    // makes the decoding step the one that fails.
    const quint32 crc = crc32(cipher.keyChecksum(), frame.constData(), size_t(frame.size()));
    for (int i = 0; i < 4; ++i) frame += char((crc >> (8 * i)) & 0xff);
    return frame;
}

// Gives bare folder names, so callers put storeDir() in front to reach the files. The list is
// empty when nothing was ever set aside.
QStringList damagedFolders(const Installation& inst) {
    return QDir(inst.storeDir()).entryList({QStringLiteral("damaged_boxes_*")}, QDir::Dirs);
}

TEST(DatabaseInitialization, AFirstRunCreatesEncryptedBoxesAndTheKeyFiles) {
    Installation inst;
    Start start(inst);
    LogCapture log;
    const Outcome out = start.run();
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.pauses, 0);
    for (const QString& name : DatabaseInitializationService::boxNames()) {
        EXPECT_TRUE(QFileInfo::exists(boxFile(inst, name))) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(inst.storeDir() + u'/' + name + QStringLiteral(".lock"))) << name.toStdString();
        EXPECT_TRUE(start.store.box(name)->isEncrypted()) << name.toStdString();
    }
    // Guards against the service opening a box that is not in its own list.
    EXPECT_FALSE(start.store.isBoxOpen(QStringLiteral("update_prefs")));
    EXPECT_TRUE(QFileInfo::exists(inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat")));
    EXPECT_TRUE(QFileInfo::exists(inst.secureDir() + QStringLiteral("/encryption_key_version.dat")));
    EXPECT_TRUE(log.contains(QStringLiteral("数据库加密密钥已获取（长度：32字节）")));
    EXPECT_TRUE(log.contains(QStringLiteral("数据库存储路径: linux平台: ") + inst.storeDir()));
    // The word means "failed". Matching the bare word means that a clean first run may not log a
    // failure of any step, even one it recovers from.
    EXPECT_FALSE(log.contains(QStringLiteral("失败")));
}

TEST(DatabaseInitialization, ASecondRunOpensTheBoxesWithTheirData) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
        first.put(QStringLiteral("maps"), QStringLiteral("m1"), QStringLiteral("map data"));
        first.put(QStringLiteral("battlefronts"), QStringLiteral("b1"), QStringLiteral("front"));
    }
    Start second(inst);
    LogCapture log;
    ASSERT_FALSE(second.run().error);
    EXPECT_EQ(second.get(QStringLiteral("maps"), QStringLiteral("m1")), QStringLiteral("map data"));
    EXPECT_EQ(second.get(QStringLiteral("battlefronts"), QStringLiteral("b1")), QStringLiteral("front"));
    EXPECT_TRUE(log.contains(QStringLiteral("从安全存储读取现有数据库加密密钥")));
    EXPECT_TRUE(damagedFolders(inst).isEmpty());
}

TEST(DatabaseInitialization, BoxesWrittenWithoutAKeyOpenInCompatibilityModeUntouched) {
    Installation inst;
    {
        // Builds the old state with a bare Store and no service, so the installation has box files
        // but no key file when the start below runs.
        Store old;
        old.setDirectory(inst.storeDir());
        for (const QString& name : DatabaseInitializationService::boxNames()) runTask(old.openBox(name, std::nullopt));
        runTask(old.box(QStringLiteral("settings"))
                    ->put(BoxKey(QStringLiteral("user_settings")), Value(QStringLiteral("s"))));
    }
    // Read after the old store is gone, so the bytes are final. The comparison at the end shows
    // that opening neither encrypts nor rewrites the file.
    const QByteArray settingsBefore = readFile(boxFile(inst, QStringLiteral("settings")));
    Start start(inst);
    LogCapture log;
    const Outcome out = start.run();
    // Data without a key file is not refused here, unlike boxes whose frames were written under a
    // key that is now missing: these frames can be read without one.
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.pauses, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("以兼容模式（不加密）打开数据库盒子: settings")));
    EXPECT_EQ(start.get(QStringLiteral("settings"), QStringLiteral("user_settings")), QStringLiteral("s"));
    EXPECT_FALSE(start.store.box(QStringLiteral("settings"))->isEncrypted());
    EXPECT_EQ(readFile(boxFile(inst, QStringLiteral("settings"))), settingsBefore);
    EXPECT_TRUE(damagedFolders(inst).isEmpty());
}

// Runs a start that must stop on its database key at once (no second attempt, no other
// failure); the refusal's message, "" when it did not come.
QString keyRefusal(Start& start, const QString& keyFile) {
    const Outcome out = start.run();
    // EXPECT is used throughout because ASSERT macros return without a value and cannot be used in
    // a function that returns a QString.
    EXPECT_TRUE(out.error);
    EXPECT_EQ(out.pauses, 0) << "no second attempt";
    // Rethrowing a null exception_ptr is undefined, so a start that wrongly succeeded leaves here.
    // The empty message then fails the caller's text checks as well.
    if (!out.error) return {};
    try {
        std::rethrow_exception(out.error);
    } catch (const DatabaseKeyError& e) {
        EXPECT_EQ(e.keyFile(), keyFile);
        return e.message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a DatabaseKeyError: " << e.what();
    }
    return {};
}

// The key file is there but gives no key: start-up stops at once with the file named, and no
// file of the installation changes; with what was missing put back, every game is there.
TEST(DatabaseInitialization, AKeyFileThatCannotBeReadStopsStartUpAndChangesNothing) {
    const QString keyFile = QStringLiteral("/store_database_encryption_key.dat");
    // One way to make the key file unusable, with a phrase that the refusal must contain so that
    // the user learns which of the causes it was.
    struct Case {
        const char* what;
        std::function<void(Installation&)> damage;
        QString cause;
    };
    const Case cases[] = {
        {"the user's key is gone", [](Installation& i) { QFile::remove(i.keyFile); },
         QStringLiteral("which is missing")},
        {"one byte of the key file changed",
         [&](Installation& i) {
             QByteArray bytes = readFile(i.secureDir() + keyFile);
             // Picks a letter that differs from the one there, so the byte changes whatever it
             // was: 'A' becomes 'B', and anything else becomes 'A'.
             bytes[9] = bytes[9] == 'A' ? 'B' : 'A';
             writeFile(i.secureDir() + keyFile, bytes);
         },
         QStringLiteral("changed or damaged")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        {
            Start first(inst);
            ASSERT_FALSE(first.run().error);
            first.put(QStringLiteral("records"), QStringLiteral("r1"), QStringLiteral("a game"));
        }
        // Both files are saved before the damage, because each case spoils a different one of
        // them.
        const QByteArray userKey = readFile(inst.keyFile), sealedKey = readFile(inst.secureDir() + keyFile);
        c.damage(inst);
        // Taken after the damage, so that only changes made by the refused start would show up as
        // a difference.
        const auto before = snapshot(inst);

        Start second(inst);
        LogCapture log;
        const QString m = keyRefusal(second, inst.secureDir() + keyFile);
        EXPECT_TRUE(m.contains(inst.secureDir() + keyFile)) << m.toStdString();
        EXPECT_TRUE(m.contains(c.cause)) << m.toStdString();
        EXPECT_FALSE(second.store.isBoxOpen(QStringLiteral("records")));
        EXPECT_EQ(snapshot(inst), before) << "no file of the installation changed";
        // The text means "generating a new ...". A new key here would replace the one that the
        // stored game needs.
        EXPECT_FALSE(log.contains(QStringLiteral("生成新的"))) << log.joined().toStdString();

        // Both files are written back whichever case ran; for the undamaged one this changes
        // nothing.
        writeFile(inst.keyFile, userKey);
        writeFile(inst.secureDir() + keyFile, sealedKey);
        // The refused start still exists at this point, so the third run also shows that it holds
        // nothing that keeps another store from opening the boxes.
        Start third(inst);
        ASSERT_FALSE(third.run().error);
        EXPECT_EQ(third.get(QStringLiteral("records"), QStringLiteral("r1")), QStringLiteral("a game"));
    }
}

// The key file is gone (deleted, or the data folder copied without secure_storage/) while the
// boxes hold games encrypted with it: start-up stops with the key file and the boxes named,
// says what to restore and how to start afresh, makes no key and changes nothing. With the key
// file back, every game is there.
TEST(DatabaseInitialization, AMissingKeyFileWhileBoxesHoldDataIsRefusedAndChangesNothing) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
        first.put(QStringLiteral("maps"), QStringLiteral("m1"), QStringLiteral("map data"));
        first.put(QStringLiteral("records"), QStringLiteral("r1"), QStringLiteral("record"));
    }
    const QString keyFile = inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat");
    const QByteArray sealedKey = readFile(keyFile);
    // The order matters, since nothing is restored between the rounds. The first deletes the key
    // file alone; the second removes the folder around it. The other way round, QFile::remove
    // would have no file to delete and the assertion would fail.
    for (const bool wholeFolder : {false, true}) {
        SCOPED_TRACE(wholeFolder ? "the data folder copied without secure_storage/" : "the key file deleted");
        if (wholeFolder) {
            ASSERT_TRUE(QDir(inst.secureDir()).removeRecursively());
        } else {
            ASSERT_TRUE(QFile::remove(keyFile));
        }
        const auto before = snapshot(inst);
        Start second(inst);
        LogCapture log;
        const QString m = keyRefusal(second, keyFile);
        EXPECT_TRUE(m.contains(QStringLiteral("The database key file ") + keyFile + QStringLiteral(" is missing")))
            << m.toStdString();
        // Names just the two boxes that were written to. The others exist as files too, but hold
        // no data that needs the old key.
        EXPECT_TRUE(m.contains(QStringLiteral("(maps.zbox, records.zbox)"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("copy the folder secure_storage"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("move the data folder ") + inst.storeDir() +
                               QStringLiteral(" aside (rename it; nothing is deleted)")))
            << m.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("生成新的设备特定数据库加密密钥"))) << "no new key";
        for (const QString& name : DatabaseInitializationService::boxNames())
            EXPECT_FALSE(second.store.isBoxOpen(name)) << name.toStdString();
        EXPECT_EQ(snapshot(inst), before) << "no file of the installation changed";
        EXPECT_FALSE(QFileInfo::exists(keyFile));
        EXPECT_TRUE(damagedFolders(inst).isEmpty());
        EXPECT_TRUE(second.service.setAside().empty());
    }
    // Only the key file comes back. The second round also removed encryption_key_version.dat, so
    // this shows that the games can be read again without restoring it.
    writeFile(keyFile, sealedKey);
    Start third(inst);
    ASSERT_FALSE(third.run().error);
    EXPECT_EQ(third.get(QStringLiteral("maps"), QStringLiteral("m1")), QStringLiteral("map data"));
    EXPECT_EQ(third.get(QStringLiteral("records"), QStringLiteral("r1")), QStringLiteral("record"));
}

// Only an installation without data gets a new key: boxes that were created but never
// written, or none at all.
TEST(DatabaseInitialization, AMissingKeyFileWithoutDataMakesANewKey) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
    }
    // Read before the file is removed, to compare it with the key that the second start makes.
    const QByteArray oldKey = databaseKey(inst);
    ASSERT_TRUE(QFile::remove(inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat")));
    Start second(inst);
    LogCapture log;
    const Outcome out = second.run();
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.pauses, 0);
    EXPECT_NE(databaseKey(inst), oldKey);
    EXPECT_TRUE(log.contains(QStringLiteral("生成新的设备特定数据库加密密钥")));
    // The box files date from the first run, yet they open under the new key: with no frames in
    // them, nothing ties them to the old one.
    for (const QString& name : DatabaseInitializationService::boxNames())
        EXPECT_TRUE(second.store.box(name)->isEncrypted()) << name.toStdString();
    EXPECT_TRUE(damagedFolders(inst).isEmpty());
}

// A box in which no frame passes under any key the installation has (damaged throughout, or
// written under a key that is gone) is set aside on the second attempt, as before, and the
// service keeps what it moved for the home page and the tools. Boxes that open are untouched.
TEST(DatabaseInitialization, ABoxNoKeyReadsIsSetAsideAndTheServiceSaysWhere) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
        first.put(QStringLiteral("maps"), QStringLiteral("m1"), QStringLiteral("map data"));
    }
    // A box of "records" written under another key.
    ASSERT_TRUE(QFile::remove(boxFile(inst, QStringLiteral("records"))));
    {
        Store other;
        other.setDirectory(inst.storeDir());
        // The file was deleted first, so this creates the box anew under a 32-byte key that the
        // installation does not have stored.
        runTask(other.openBox(QStringLiteral("records"), QByteArray(32, 'o')));
        runTask(other.box(QStringLiteral("records"))->put(BoxKey(QStringLiteral("r1")), Value(QStringLiteral("x"))));
    }
    const QByteArray recordsBefore = readFile(boxFile(inst, QStringLiteral("records")));
    Start second(inst);
    ::testing::internal::CaptureStderr();
    const Outcome out = second.run();
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(out.error);
    // The first attempt fails on "records" and moves nothing; the clean-up belongs to the second,
    // hence exactly one pause.
    EXPECT_EQ(out.pauses, 1);
    const QStringList folders = damagedFolders(inst);
    // An assertion, because folders[0] is used next and would be out of range on an empty list.
    ASSERT_EQ(folders.size(), 1);
    const QString folder = inst.storeDir() + u'/' + folders[0];
    EXPECT_EQ(second.service.setAside().folder, folder);
    EXPECT_EQ(second.service.setAside().files, QStringList{QStringLiteral("records.zbox")});
    // The same bytes as before: the damaged file is moved as it was, so its content is still there
    // for a later repair. The store then holds a new, empty "records".
    EXPECT_EQ(readFile(folder + QStringLiteral("/records.zbox")), recordsBefore);
    EXPECT_EQ(second.store.box(QStringLiteral("records"))->length(), 0u);
    EXPECT_EQ(second.get(QStringLiteral("maps"), QStringLiteral("m1")), QStringLiteral("map data"));
}

// A damaged frame, even the first, is skipped by the store: the box opens with the key on the
// first attempt with every other frame, and nothing is set aside.
TEST(DatabaseInitialization, ADamagedFrameIsSkippedAndTheBoxIsNeverSetAside) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
        for (int i = 0; i < 3; ++i)
            first.put(QStringLiteral("records"), QStringLiteral("r%1").arg(i), QStringLiteral("game %1").arg(i));
    }
    QByteArray bytes = readFile(boxFile(inst, QStringLiteral("records")));
    // Flips a single bit, which is enough to break the frame's checksum. The box was filled in the
    // order r0, r1, r2, so r0 is the entry that is lost.
    bytes[30] = static_cast<char>(bytes[30] ^ 0x08);  // inside the first frame
    writeFile(boxFile(inst, QStringLiteral("records")), bytes);
    Start second(inst);
    ::testing::internal::CaptureStderr();
    const Outcome out = second.run();
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.pauses, 0);
    // The store reports the skipped bytes on stderr, so this test captures that stream. Offset 0
    // shows that the damage was found in the very first frame.
    EXPECT_TRUE(err.contains(QStringLiteral("Box \"records\": skipped the damaged bytes from offset 0 to ")))
        << err.toStdString();
    EXPECT_FALSE(second.get(QStringLiteral("records"), QStringLiteral("r0")));
    EXPECT_EQ(second.get(QStringLiteral("records"), QStringLiteral("r1")), QStringLiteral("game 1"));
    EXPECT_EQ(second.get(QStringLiteral("records"), QStringLiteral("r2")), QStringLiteral("game 2"));
    EXPECT_TRUE(second.store.box(QStringLiteral("records"))->isEncrypted());
    EXPECT_TRUE(damagedFolders(inst).isEmpty());
    EXPECT_TRUE(second.service.setAside().empty());
}

// Earlier builds encrypted the boxes with the stored fallback key when the database key or its
// marker could not be stored: such boxes open with it, nothing is moved.
TEST(DatabaseInitialization, BoxesWrittenWithTheStoredFallbackKeyStillOpen) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
    }
    const QByteArray fallback(32, 'F');
    // Stored as base64 text, the same form in which databaseKey() finds the database key. The
    // start below then has two stored keys to try on a box.
    runTask(inst.storage()->write(QStringLiteral("fallback_encryption_key"), base64::encode(fallback)));
    ASSERT_TRUE(QFile::remove(boxFile(inst, QStringLiteral("records"))));
    {
        Store old;
        old.setDirectory(inst.storeDir());
        runTask(old.openBox(QStringLiteral("records"), fallback));
        runTask(old.box(QStringLiteral("records"))->put(BoxKey(QStringLiteral("r1")), Value(QStringLiteral("a game"))));
    }
    const QByteArray before = readFile(boxFile(inst, QStringLiteral("records")));

    Start second(inst);
    LogCapture log;
    const Outcome out = second.run();
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.pauses, 0);
    EXPECT_EQ(second.get(QStringLiteral("records"), QStringLiteral("r1")), QStringLiteral("a game"));
    // The message names the box opened with the fallback key. The database key from the first run
    // is still in place and does not fit this file.
    EXPECT_TRUE(log.contains(QStringLiteral("使用已保存的回退加密密钥打开数据库盒子: records")));
    EXPECT_TRUE(damagedFolders(inst).isEmpty());
    // The box stays under the fallback key: opening it does not rewrite it with the database key.
    EXPECT_EQ(readFile(boxFile(inst, QStringLiteral("records"))), before);
}

TEST(DatabaseInitialization, AnUndecodableRecordGoesThroughCompatibilityThenCleanUp) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
        first.put(QStringLiteral("maps"), QStringLiteral("m1"), QStringLiteral("map data"));
    }
    QFile records(boxFile(inst, QStringLiteral("records")));
    ASSERT_TRUE(records.open(QIODevice::Append));
    // The first run wrote nothing to "records", so this frame starts at offset 0, the position
    // expected in the error message below.
    records.write(undecodableRecordFrame(databaseKey(inst)));
    // Closing flushes the frame to disk; the read on the next line and the second start would
    // otherwise miss it.
    records.close();
    const QByteArray recordsBefore = readFile(boxFile(inst, QStringLiteral("records")));

    Start second(inst);
    LogCapture log;
    const Outcome out = second.run();
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.pauses, 1);

    // Attempt 1: "maps" opens with the key, "records" fails, the rest without a key, which the
    // store refuses for a file written with the key: the attempt fails and the file is intact.
    const QStringList expectedOrder = {
        QStringLiteral("数据库加密密钥已获取"),
        QStringLiteral("使用设备专属密钥打开数据库盒子失败: StoreError: Cannot open box \"records\": the frame at "
                       "offset 0 cannot be decoded"),
        QStringLiteral("不加密也无法打开数据库盒子 records: "),
        QStringLiteral("数据库初始化尝试 1 失败: "),
        QStringLiteral("正在尝试恢复数据库..."),
        QStringLiteral("数据库类型适配器已注册，跳过重复注册"),
        QStringLiteral("使用设备专属密钥打开数据库盒子失败: "),
        QStringLiteral("正在清理可能损坏的数据库..."),
        QStringLiteral("开始清理损坏的数据库..."),
        QStringLiteral("1 box file(s) that do not open with the database key were moved to "),
        QStringLiteral("个数据库文件移至"),
        QStringLiteral("数据库清理完成，准备重新初始化"),
        QStringLiteral("清理完成，以不加密方式打开数据库盒子"),
        QStringLiteral("数据库存储路径: "),
        QStringLiteral("本地数据库存储初始化完成"),
    };
    qsizetype at = 0;
    // Searches forward from the last match and does not step past it. Other lines may stand
    // between two entries, and one line may satisfy two neighbouring entries, but an entry found
    // only earlier in the log counts as missing.
    for (const QString& expected : expectedOrder) {
        while (at < log.lines.size() && !log.lines[at].contains(expected)) ++at;
        ASSERT_LT(at, log.lines.size()) << "missing or out of order: " << expected.toStdString() << "\n"
                                        << log.joined().toStdString();
    }
    // Without the key the checksum starts from another value, so a frame that was valid under the
    // key no longer passes.
    EXPECT_TRUE(log.contains(QStringLiteral("no frame in it passes the checksum")))
        << "the compatibility open was refused";
    const QStringList folders = damagedFolders(inst);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(readFile(inst.storeDir() + u'/' + folders[0] + QStringLiteral("/records.zbox")), recordsBefore);
    // The folder holds this one file: the lock file and the boxes that open stay where they are.
    EXPECT_EQ(QDir(inst.storeDir() + u'/' + folders[0]).entryList(QDir::Files),
              QStringList{QStringLiteral("records.zbox")});
    EXPECT_EQ(second.store.box(QStringLiteral("records"))->length(), 0u);
    // The boxes that read with the key keep their games.
    EXPECT_EQ(second.get(QStringLiteral("maps"), QStringLiteral("m1")), QStringLiteral("map data"));
    // The log speaks of opening without encryption after the clean-up, but a box that the key
    // reads must still be opened with it.
    EXPECT_TRUE(second.store.box(QStringLiteral("maps"))->isEncrypted());
}

TEST(DatabaseInitialization, AStoreInUseByAnotherProgramIsNeitherMovedNorOpened) {
    Installation inst;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
    }
    // Another program holds the lock of "records".
    const QString lockPath = inst.storeDir() + QStringLiteral("/records.lock");
    // A flock lock belongs to the open file description, so this separate descriptor blocks the
    // store just as another process would.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes the test fail at once if the lock is still held, where a plain LOCK_EX would
    // wait.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const QByteArray before = readFile(boxFile(inst, QStringLiteral("records")));

    Start second(inst);
    LogCapture log;
    const Outcome out = second.run();
    ::close(fd);
    EXPECT_TRUE(out.error);
    // The second attempt runs, but a box that is in use must not be taken for a damaged one: no
    // folder appears and the file keeps its bytes.
    EXPECT_EQ(out.pauses, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("达到最大恢复尝试次数，数据库初始化彻底失败")));
    EXPECT_TRUE(damagedFolders(inst).isEmpty());
    EXPECT_EQ(readFile(boxFile(inst, QStringLiteral("records"))), before);
    EXPECT_TRUE(QFileInfo::exists(lockPath));
}

TEST(DatabaseInitialization, WithoutADirectoryServiceTheBoxesLiveInTheFallbackDirectory) {
    Installation inst;
    // Set before the start, which looks up the store directory while it runs.
    inst.dirs->hasAppSupport = false;
    Start start(inst);
    ASSERT_FALSE(start.run().error);
    const QString fallback = inst.tmp.path() + QStringLiteral("/tmp/zelvar_store");
    for (const QString& name : DatabaseInitializationService::boxNames())
        EXPECT_TRUE(QFileInfo::exists(fallback + u'/' + name + QStringLiteral(".zbox"))) << name.toStdString();
    EXPECT_EQ(start.store.directory(), fallback);
}

TEST(DatabaseInitialization, NoSecretInAnyLogLine) {
    Installation inst;
    // Lives across both starts, so it covers the lines logged when a key is created, when it is
    // found missing and when it is replaced.
    LogCapture log;
    {
        Start first(inst);
        ASSERT_FALSE(first.run().error);
    }
    const QByteArray key = databaseKey(inst);
    // No box has been written to, so the second start makes a new key and does not refuse. Both
    // keys are then checked against the log.
    QFile::remove(inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat"));
    {
        Start second(inst);
        ASSERT_FALSE(second.run().error);
    }
    const QByteArray newKey = databaseKey(inst);
    const QString all = log.joined();
    for (const QByteArray& k : {key, newKey}) {
        // A prefix is enough to catch a shortened key as well: 16 base64 characters stand for the
        // first 12 key bytes, and the 16 hex digits below for the first 8.
        EXPECT_FALSE(all.contains(base64::encode(k).left(16)));
        EXPECT_FALSE(all.contains(QString::fromLatin1(k.toHex().left(16)), Qt::CaseInsensitive));
    }
    EXPECT_FALSE(all.contains(QString::fromLatin1(readFile(inst.keyFile).toHex().left(16))));
    // Looks for 24 characters from inside each stored file. A file of 5 bytes or fewer would give
    // an empty string, which is contained in any text, and the check would fail.
    for (const QString& name : QDir(inst.secureDir()).entryList(QDir::Files))
        EXPECT_FALSE(all.contains(QString::fromLatin1(readFile(inst.secureDir() + u'/' + name).mid(5, 24))));
}

}  // namespace
}  // namespace zelvar::test
