// The database key: made once, stored, read back unchanged; every failure ends in a key.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFileInfo>
#include <functional>
#include <map>

#include "core/util/base64.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "platform/linux_device_info_source.h"
#include "platform_fixture.h"
#include "storage/encryption_key_service.h"

namespace zelvar::test {
namespace {

// Gives fixed answers instead of asking the machine. The platform info is the part a test can
// choose, as that is where the device ID comes from.
class StaticSource final : public DeviceInfoSource {
public:
    explicit StaticSource(Json info) : _info(std::move(info)) {}
    QString platformName() const override { return QStringLiteral("linux"); }
    Json platformInfo() const override { return _info; }
    Json appInfo() const override {
        return Json::object({{"version", "1.2.3"}, {"build", "1"}, {"appName", "Zelvar"}, {"packageName", "zelvar"}});
    }
    ScreenInfo primaryScreen() const override { return {}; }
    QString locale() const override { return QStringLiteral("en_US"); }

private:
    Json _info;
};

// A storage whose reads or writes fail.
class BrokenStorage final : public SecureStorageService {
public:
    // The co_return makes this a coroutine, so the error is kept in the task and comes out when
    // the task is awaited.
    QCoro::Task<std::optional<QString>> read(QString) override {
        if (failReads) throw DirectoryError(QStringLiteral("read failed"));
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        throw DirectoryError(QStringLiteral("write failed"));
        // Not reached, but needed: without a co_return this would be a plain function that throws
        // at the call and not on awaiting.
        co_return;
    }
    // While true, reading fails; when false, a read reports that nothing is stored, so the service
    // goes on to make a key and fails on storing it. Writes fail in both cases.
    bool failReads = true;
};

// One call acts as one start of the program: the device info and key services are made anew, and
// what carries over to the next call is what the storage holds. Tests call it twice to check a
// second start.
QByteArray databaseKey(const std::shared_ptr<SecureStorageService>& storage,
                       Json info = Json::object({{"machineId", "abcdef12-0000-4000-8000-000000000000"}})) {
    auto device = std::make_shared<DeviceInfoService>(std::make_shared<StaticSource>(std::move(info)), storage);
    EncryptionKeyService keys(storage, device, QStringLiteral("zelvar-fallback-key"));
    return runTask(keys.getOrCreateDatabaseKey());
}

TEST(EncryptionKeyService, FirstStartWritesKeyAndVersionTheNextReadsTheSameKeyAndRewritesNothing) {
    Installation inst;
    LogCapture log;
    const QByteArray key = databaseKey(inst.storage());
    ASSERT_EQ(key.size(), 32);
    // Each stored name becomes one .dat file. The full listing also shows that no fallback key was
    // made on the normal path.
    EXPECT_EQ(QDir(inst.secureDir()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("encryption_key_version.dat"),
                           QStringLiteral("store_database_encryption_key.dat")}));
    EXPECT_EQ(runTask(inst.storage()->read(QStringLiteral("encryption_key_version"))), QStringLiteral("v1"));
    EXPECT_TRUE(log.contains(QStringLiteral("生成新的设备特定数据库加密密钥")));
    // The log shows the first 8 characters of the machine ID and not the whole of it.
    EXPECT_TRUE(log.contains(QStringLiteral("使用设备信息生成加密密钥: platform=linux, deviceUuid=abcdef12...")));
    EXPECT_TRUE(log.contains(QStringLiteral("数据库加密密钥已生成并保存")));

    const QString keyFile = inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat");
    const QString versionFile = inst.secureDir() + QStringLiteral("/encryption_key_version.dat");
    const QByteArray keyBytes = readFile(keyFile), versionBytes = readFile(versionFile);
    const auto keyTime = QFileInfo(keyFile).lastModified(), versionTime = QFileInfo(versionFile).lastModified();

    // Drops the lines of the first start, so the checks below see the second start alone.
    log.lines.clear();
    EXPECT_EQ(databaseKey(inst.storage()), key);
    EXPECT_TRUE(log.contains(QStringLiteral("从安全存储读取现有数据库加密密钥")));
    // This word means "generate" and is part of the three lines expected from the first start, so
    // its absence shows that no step of making a key ran again.
    EXPECT_FALSE(log.contains(QStringLiteral("生成"))) << log.joined().toStdString();
    EXPECT_EQ(readFile(keyFile), keyBytes);
    EXPECT_EQ(readFile(versionFile), versionBytes);
    // Equal bytes would not reveal a file rewritten with the same content; the modification times
    // do.
    EXPECT_EQ(QFileInfo(keyFile).lastModified(), keyTime);
    EXPECT_EQ(QFileInfo(versionFile).lastModified(), versionTime);
    EXPECT_EQ(QDir(inst.secureDir()).count(), 4u) << "two files and . and ..";
}

TEST(EncryptionKeyService, TwoInstallationsOnOneMachineGetDifferentKeys) {
    Installation a, b;
    // Both installations report the same machine ID, so the keys differ only if more than the
    // device info goes into them.
    EXPECT_NE(databaseKey(a.storage()), databaseKey(b.storage()));
}

TEST(EncryptionKeyService, ShortOrMissingDeviceIdsStillGiveAKey) {
    // An ID of 3 characters, shorter than the 8 that are logged, and no ID at all.
    for (const Json& info : {Json::object({{"machineId", "abc"}}), Json::object()}) {
        Installation inst;
        LogCapture log;
        EXPECT_EQ(databaseKey(inst.storage(), info).size(), 32);
        if (info.empty()) {
            // The saved local ID stands in; its first 8 characters are logged.
            const QString local = *runTask(inst.storage()->read(QStringLiteral("local_device_id")));
            EXPECT_TRUE(log.contains(QStringLiteral("deviceUuid=") + local.left(8) + QStringLiteral("...")));
        } else {
            // A short ID is logged as it is, without padding or an error.
            EXPECT_TRUE(log.contains(QStringLiteral("deviceUuid=abc...")));
        }
    }
}


// Returns the text of the expected error. If nothing is thrown, the substitute text fails the
// checks on the message; an error of another type is not caught and fails the test by itself.
QString messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DatabaseKeyError& e) {
        return e.toString();
    }
    return QStringLiteral("no DatabaseKeyError");
}

// A key file that exists but gives no key is never replaced: the failure names the file and
// the cause, and no file changes (no new key, no fallback key, no new user key).
TEST(EncryptionKeyService, AKeyFileThatCannotBeReadStopsWithTheFileNamedAndChangesNothing) {
    // damage is done to the installation after its key was made, constant is the integrity
    // constant the next start uses, and cause is a part of the message that must come out. In the
    // last case the files are intact and just the constant differs.
    struct Case {
        const char* what;
        std::function<void(Installation&)> damage;
        QString constant;
        QString cause;
    };
    const QString keyName = QStringLiteral("/store_database_encryption_key.dat");
    const Case cases[] = {
        {"the user's key is gone (another configuration folder)", [](Installation& i) { QFile::remove(i.keyFile); },
         QStringLiteral("zelvar-secure-storage-v1.0"), QStringLiteral("which is missing")},
        {"one byte of the key file changed",
         [&](Installation& i) {
             QByteArray bytes = readFile(i.secureDir() + keyName);
             // The new byte differs from the old one whatever it was: an 'A' becomes 'B' and
             // everything else becomes 'A'.
             bytes[12] = bytes[12] == 'A' ? 'B' : 'A';
             writeFile(i.secureDir() + keyName, bytes);
         },
         QStringLiteral("zelvar-secure-storage-v1.0"), QStringLiteral("changed or damaged")},
        {"another integrity constant", [](Installation&) {}, QStringLiteral("zelvar-other-constant-v9.9"),
         QStringLiteral("integrity constant")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        const QByteArray key = databaseKey(inst.storage());
        c.damage(inst);
        // Taken after the damage and before the next start, so a difference later on can come only
        // from the service.
        const auto before = snapshot(inst);
        LogCapture log;
        const QString message = messageOf([&] { databaseKey(inst.storage(c.constant)); });
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("DatabaseKeyError: The database key file ") + inst.secureDir() + keyName))
            << message.toStdString();
        EXPECT_TRUE(message.contains(c.cause)) << message.toStdString();
        EXPECT_EQ(snapshot(inst), before) << "no file of the installation changed";
        EXPECT_FALSE(log.contains(QStringLiteral("生成"))) << log.joined().toStdString();
        // Read-only, the same answer and still no change.
        EncryptionKeyService keys(inst.storage(c.constant), nullptr, QString());
        EXPECT_THROW(runTask(keys.readDatabaseKey()), DatabaseKeyError);
        EXPECT_EQ(snapshot(inst), before);
        EXPECT_EQ(key.size(), 32);
    }
}

TEST(EncryptionKeyService, WithTheMissingUserKeyBackTheSameKeyIsRead) {
    Installation inst;
    const QByteArray key = databaseKey(inst.storage());
    // The user's key is kept aside to be put back later, as if the right configuration folder had
    // returned.
    const QByteArray userKey = readFile(inst.keyFile);
    QFile::remove(inst.keyFile);
    // The failed start must leave the key file alone, or putting the user's key back would no
    // longer help.
    EXPECT_THROW(databaseKey(inst.storage()), DatabaseKeyError);
    EXPECT_FALSE(QFileInfo::exists(inst.keyFile)) << "no user key is made while looking";
    writeFile(inst.keyFile, userKey);
    // The same key comes back, so the loss of the user's key can be undone as long as nothing was
    // replaced in the meantime.
    EXPECT_EQ(databaseKey(inst.storage()), key);
}

TEST(EncryptionKeyService, AStoredKeyThatIsNotAKeyUsesTheStoredFallbackKeyElseStops) {
    // Two ways to be no key: text that is not Base64, and valid Base64 that decodes to 16 bytes
    // where 32 are needed. Both can be read from the storage, unlike the damaged files above.
    for (const QString& bad : {QStringLiteral("not base64!"), base64::encode(QByteArray(16, 'k'))}) {
        SCOPED_TRACE(bad.toStdString());
        {
            // Earlier builds used the stored fallback key here on every start: its boxes open.
            Installation inst;
            auto storage = inst.storage();
            runTask(storage->write(QStringLiteral("store_database_encryption_key"), bad));
            const QByteArray fallback(32, 'f');
            runTask(storage->write(QStringLiteral("fallback_encryption_key"), base64::encode(fallback)));
            const auto before = snapshot(inst);
            EXPECT_EQ(databaseKey(inst.storage()), fallback);
            // The bad entry stays as it is too: the fallback key is used but not written in its
            // place.
            EXPECT_EQ(snapshot(inst), before);
        }
        {
            Installation inst;
            // The same bad entry, now without a stored fallback key: the start must stop instead
            // of making one.
            runTask(inst.storage()->write(QStringLiteral("store_database_encryption_key"), bad));
            const auto before = snapshot(inst);
            const QString message = messageOf([&] { databaseKey(inst.storage()); });
            EXPECT_TRUE(message.contains(QStringLiteral("does not hold a 32-byte key"))) << message.toStdString();
            EXPECT_EQ(snapshot(inst), before) << "no fallback key is made";
        }
    }
}

// The version marker only labels the key: a key stored without it is still the key.
TEST(EncryptionKeyService, AKeyWithoutItsVersionMarkerIsStillTheKey) {
    // Passes everything on to a working storage except writes of the version marker, which fail.
    // Both ways of writing are covered, so the test holds whichever of them the service uses for
    // the marker.
    class NoMarker final : public SecureStorageService {
    public:
        explicit NoMarker(std::shared_ptr<SecureStorageService> inner) : inner(std::move(inner)) {}
        QCoro::Task<std::optional<QString>> read(QString k) override { return inner->read(k); }
        QCoro::Task<void> write(QString k, QString v) override {
            // This function has no co_return and is no coroutine, so the error leaves at the call
            // itself and not on awaiting a task.
            if (k == QLatin1String("encryption_key_version")) throw DirectoryError(QStringLiteral("disk full"));
            return inner->write(k, v);
        }
        QCoro::Task<StoredValue> inspect(QString k) override { return inner->inspect(k); }
        QCoro::Task<bool> writeIfAbsent(QString k, QString v) override {
            if (k == QLatin1String("encryption_key_version")) throw DirectoryError(QStringLiteral("disk full"));
            return inner->writeIfAbsent(k, v);
        }
        std::shared_ptr<SecureStorageService> inner;
    };
    Installation inst;
    const QByteArray key = databaseKey(std::make_shared<NoMarker>(inst.storage()));
    EXPECT_FALSE(QFileInfo::exists(inst.secureDir() + QStringLiteral("/encryption_key_version.dat")));
    // The second start uses the plain storage and finds the key without a marker. Getting the same
    // key shows that the first start returned what it had stored, and not a substitute.
    EXPECT_EQ(databaseKey(inst.storage()), key) << "the key returned is the key stored";
    EXPECT_FALSE(QFileInfo::exists(inst.secureDir() + QStringLiteral("/fallback_encryption_key.dat")));
}

// Two starts on a new installation: the other one stores its key between this one's look and
// its write. Both end with the key that was stored first.
TEST(EncryptionKeyService, OfTwoRacingFirstStartsBothUseTheKeyStoredFirst) {
    // Runs a whole second start just before the first write of the database key. Reads and
    // inspect() pass straight through, so this start still sees an empty storage when it looks.
    class Racing final : public SecureStorageService {
    public:
        Racing(std::shared_ptr<SecureStorageService> inner, std::function<void()> other)
            : inner(std::move(inner)), other(std::move(other)) {}
        QCoro::Task<std::optional<QString>> read(QString k) override { return inner->read(k); }
        QCoro::Task<void> write(QString k, QString v) override {
            runOther(k);
            return inner->write(k, v);
        }
        QCoro::Task<StoredValue> inspect(QString k) override { return inner->inspect(k); }
        QCoro::Task<bool> writeIfAbsent(QString k, QString v) override {
            // The other start has to finish before the inner call: writeIfAbsent() then finds a
            // key in place, and this start must take that one instead of its own.
            runOther(k);
            return inner->writeIfAbsent(k, v);
        }
        void runOther(const QString& k) {
            if (k != QLatin1String("store_database_encryption_key") || !other) return;
            // Taken out and cleared before it runs, so it happens once even if the key is written
            // again. The explicit nullptr is needed because a moved-from std::function is not sure
            // to be empty.
            auto run = std::move(other);
            other = nullptr;
            run();
        }
        std::shared_ptr<SecureStorageService> inner;
        std::function<void()> other;
    };
    Installation inst;
    QByteArray otherKey;
    // The other start works on the plain storage of the same installation, so it doesn't come back
    // into this hook.
    auto racing = std::make_shared<Racing>(inst.storage(), [&] { otherKey = databaseKey(inst.storage()); });
    LogCapture log;
    const QByteArray key = databaseKey(racing);
    ASSERT_EQ(otherKey.size(), 32);
    EXPECT_EQ(key, otherKey);
    // A third start checks the file itself: two equal keys in memory would be of no use if a
    // different one were stored.
    EXPECT_EQ(databaseKey(inst.storage()), otherKey) << "the stored key is the one both use";
    EXPECT_TRUE(log.contains(QStringLiteral("另一个进程已先保存数据库加密密钥")));
}

// A key that cannot be stored is never used: the next start could not read the boxes.
TEST(EncryptionKeyService, ANewKeyThatCannotBeStoredIsNeverUsed) {
    // One storage object serves both stages: first the look for a key fails, then the look finds
    // nothing and storing the new key fails.
    auto storage = std::make_shared<BrokenStorage>();
    LogCapture log;
    QString message = messageOf([&] { databaseKey(storage); });
    EXPECT_TRUE(
        message.contains(QStringLiteral("The protected storage that holds the database key cannot be read: "
                                        "FileSystemException: read failed")))
        << message.toStdString();
    storage->failReads = false;  // reads find nothing, writes fail
    message = messageOf([&] { databaseKey(storage); });
    EXPECT_TRUE(
        message.contains(QStringLiteral("A new database key cannot be stored: FileSystemException: write failed")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("No box is opened with a key that is not stored")));
}

TEST(EncryptionKeyService, NoSecretReachesTheLog) {
    Installation inst;
    LogCapture log;
    auto storage = inst.storage();
    const QByteArray key = databaseKey(storage);
    // A second start adds the lines logged when a stored key is read, so both paths are in the
    // text that is searched.
    databaseKey(inst.storage());
    // Spoils the stored key and then supplies a fallback key, so that the path using the fallback
    // is logged and checked as well.
    runTask(storage->write(QStringLiteral("store_database_encryption_key"), QStringLiteral("garbage")));
    runTask(storage->write(QStringLiteral("fallback_encryption_key"), base64::encode(crypto::randomBytes(32))));
    const QByteArray fallback = databaseKey(storage);
    const QString all = log.joined();
    ASSERT_FALSE(all.isEmpty());
    for (const QByteArray& secret : {key, fallback}) {
        EXPECT_FALSE(all.contains(base64::encode(secret)));
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret.toHex())));
        // Catches a shortened key too: 12 characters of Base64 already give away the first 9
        // bytes.
        EXPECT_FALSE(all.contains(base64::encode(secret).left(12)));
    }
    // Takes a piece out of each stored file, so a log line that quotes file content is found even
    // when it doesn't hold the whole of it.
    for (const QString& name : QDir(inst.secureDir()).entryList(QDir::Files))
        EXPECT_FALSE(all.contains(QString::fromLatin1(readFile(inst.secureDir() + u'/' + name).mid(5, 24))));
    EXPECT_FALSE(all.contains(QString::fromLatin1(readFile(inst.keyFile).toHex())));
}

}  // namespace
}  // namespace zelvar::test
