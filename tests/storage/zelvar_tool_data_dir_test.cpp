// zelvar-tool's --data-dir commands, run as a separate process over an installation made
// here: keys show (never a secret), box dump (read-only, with the installation's key), and
// every such command over an installation whose key file cannot be read.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <map>

#include "core/util/base64.h"
#include "core/util/scheduler.h"
#include "platform/linux_device_info_source.h"
#include "platform_fixture.h"
#include "storage/database_initialization_service.h"
#include "store/store.h"

namespace zelvar::test {
namespace {

// Runs the tool as a child process over a temporary installation and judges it by its exit status,
// its two output streams and the files it leaves. A test fills the installation first, either with
// the tool's own autoplay command or in this process through startGameOnce, then damages or
// removes something where the case needs it. Commands go through runTool, mostly with arguments
// built by dataDir. Snapshots taken after the setup and again after a command show whether the
// tool wrote anything, so the setup has to be finished before the first snapshot.
struct ToolRun {
    // -1 also stands for a process that did not end normally, which keeps a crash apart from the
    // statuses 0, 1, 2 and 3 expected below.
    int exitCode = -1;
    QString out, err;
};

// The tool sees the installation's directories through the XDG variables; `config` replaces
// the configuration folder (where the user's data-protection key lives).
ToolRun runTool(const Installation& inst, const QStringList& args, const QString& config = {}) {
    const QString tool = QStringLiteral(ZELVAR_TOOL_PATH);
    QProcess p;
    // The child starts from this process's environment, so variables such as PATH stay, and the
    // inserts below replace just the ones that would lead it to the real user's folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), inst.tmp.path());
    // An empty `config` means the installation's own folder, where its user key is; another path
    // gives the tool a configuration without that key.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               config.isEmpty() ? inst.tmp.path() + QStringLiteral("/config") : config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), inst.tmp.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("TMPDIR"), inst.tmp.path() + QStringLiteral("/tmp"));
    p.setProcessEnvironment(env);
    p.start(tool, args);
    // The output is read after the wait, so both streams hold what the tool wrote up to its end.
    p.waitForFinished(60000);
    // QProcess's exit code has a meaning only after a normal exit, hence the check before it is
    // used.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// GoogleTest builds a new fixture object for each test, so `inst` is a fresh installation every
// time and no test sees another's files.
class ZelvarToolDataDir : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a build without the tool reports
        // skipped tests and not failed ones.
        if (!QFileInfo(QStringLiteral(ZELVAR_TOOL_PATH)).isExecutable()) GTEST_SKIP() << "zelvar-tool is not built";
        // runTool hands the child this same /config folder. If this process resolved another one,
        // the tool would look for the user key in a different place from where startGameOnce put
        // it. A fatal failure here stops the test body too.
        ASSERT_EQ(inst.dirs->configDirectory(), inst.tmp.path() + QStringLiteral("/config/zelvar"));
    }
    // The game's start-up over the installation, with one value in "maps".
    QByteArray startGameOnce() {
        // Declared outside the inner block so that it outlives the store and the service.
        ScopedManualScheduler manual;
        {
            // The block ends the service and then the store before the method returns, so the
            // boxes are closed and their locks released when a test starts the tool.
            Store store;
            DatabaseInitializationService service(store, inst.paths, std::make_shared<LinuxDeviceInfoSource>(),
                                                  QStringLiteral("zelvar-fallback-key"));
            // Has to come before the put: nothing else here opens "maps", and the key read at the
            // end is stored by this step.
            runTask(service.initializeStoreWithEncryption(inst.storage()));
            runTask(store.box(QStringLiteral("maps"))->put(BoxKey(QStringLiteral("k1")), Value(QStringLiteral("v1"))));
        }
        // Returns the raw key, decoded from its stored base64 text, so that tests can search the
        // tool's output for it. Both dereferences rely on the initialization having stored a key.
        return *base64::decode(*runTask(inst.storage()->read(QStringLiteral("store_database_encryption_key"))));
    }
    Installation inst;
};


// The list is taken by value, so the caller's is unchanged. The option goes last and a box name
// can still be appended: {"box", "dump"} becomes box dump --data-dir <folder>, and << "records"
// then follows the folder.
QStringList dataDir(const Installation& inst, QStringList args) {
    return args << QStringLiteral("--data-dir") << inst.storeDir();
}

// As a player would: games played into an installation, then the user key gone (another
// XDG_CONFIG_HOME) or one byte of the key file changed. Every --data-dir command stops with the
// key file named and no file changes; with the key back, every game is there.
TEST_F(ZelvarToolDataDir, AKeyThatCannotBeReadStopsEveryDataDirCommandAndChangesNothing) {
    QDir().mkpath(inst.storeDir());
    // The same list plays the games here and serves later as the command that would write, now
    // over the unreadable key.
    const QStringList autoplay =
        dataDir(inst, {QStringLiteral("autoplay"), QStringLiteral("--battlefronts"), QStringLiteral("1"),
                       QStringLiteral("--levels"), QStringLiteral("2"), QStringLiteral("--seed"), QStringLiteral("7")});
    const ToolRun played = runTool(inst, autoplay);
    ASSERT_EQ(played.exitCode, 0) << played.err.toStdString();
    const QStringList dumpRecords = dataDir(inst, {QStringLiteral("box"), QStringLiteral("dump")})
                                    << QStringLiteral("records");
    const QStringList dumpFronts = dataDir(inst, {QStringLiteral("box"), QStringLiteral("dump")})
                                   << QStringLiteral("battlefronts");
    const ToolRun games = runTool(inst, dumpRecords), fronts = runTool(inst, dumpFronts);
    ASSERT_EQ(games.exitCode, 0) << games.err.toStdString();
    // box dump prints one line per entry, so two line ends mean two records.
    ASSERT_EQ(games.out.count(u'\n'), 2) << "two levels played";
    ASSERT_FALSE(fronts.out.isEmpty());

    const QString keyFile = inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat");
    // Kept as raw bytes so that the file can be put back exactly at the end.
    const QByteArray sealedKey = readFile(keyFile);
    const QString otherConfig = inst.tmp.path() + QStringLiteral("/other-config");
    QByteArray changed = sealedKey;
    // Picks a letter that differs from the present one: 'A' becomes 'B' and anything else becomes
    // 'A'. The length stays the same, so the content alone is wrong.
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    // Each case changes one thing: the first keeps the key file and moves the configuration, the
    // second keeps the configuration (an empty path means the installation's own) and alters the
    // key file.
    const struct {
        const char* what;
        QString config;
        QByteArray keyFileContent;
    } cases[] = {
        {"another XDG_CONFIG_HOME", otherConfig, sealedKey},
        {"one byte of the key file changed", QString(), changed},
    };
    // Covers commands that play, show the key, read a box and register with a server. The server
    // address is the local machine, so a command that got past the key check would still reach no
    // outside host.
    const QStringList commands[] = {
        autoplay,
        dataDir(inst, {QStringLiteral("keys"), QStringLiteral("show")}),
        dumpRecords,
        dataDir(inst, {QStringLiteral("cloud"), QStringLiteral("--api"), QStringLiteral("https://127.0.0.1:9"),
                       QStringLiteral("register")}),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the snapshot, so the test's own change to the key file does not count as
        // a difference.
        writeFile(keyFile, c.keyFileContent);
        const auto before = snapshot(inst);
        for (const QStringList& command : commands) {
            SCOPED_TRACE(command.join(u' ').toStdString());
            const ToolRun r = runTool(inst, command, c.config);
            // A crash would satisfy this check as well; the message below is what shows that the
            // tool stopped because of the key file.
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(r.err.contains(QStringLiteral("The database key file ") + keyFile +
                                       QStringLiteral(" exists but cannot be used")))
                << r.err.toStdString();
            EXPECT_EQ(snapshot(inst), before) << "no file under the data folder or the configuration changed";
            EXPECT_FALSE(QFileInfo::exists(otherConfig)) << "no user key is made elsewhere either";
        }
    }
    writeFile(keyFile, sealedKey);
    EXPECT_EQ(runTool(inst, dumpRecords).out, games.out) << "with the right key back the games are all there";
    EXPECT_EQ(runTool(inst, dumpFronts).out, fronts.out);
}

// Games played, then the key file deleted (or the folder copied without secure_storage/):
// every --data-dir command stops, naming the key file and what to restore, with a non-zero
// status, makes no key and changes nothing; with the key file back, every game is there.
TEST_F(ZelvarToolDataDir, AMissingKeyFileWhileBoxesHoldGamesStopsEveryDataDirCommandAndChangesNothing) {
    QDir().mkpath(inst.storeDir());
    const QStringList autoplay =
        dataDir(inst, {QStringLiteral("autoplay"), QStringLiteral("--battlefronts"), QStringLiteral("1"),
                       QStringLiteral("--levels"), QStringLiteral("1"), QStringLiteral("--seed"), QStringLiteral("7")});
    ASSERT_EQ(runTool(inst, autoplay).exitCode, 0);
    const QStringList replayList = dataDir(inst, {QStringLiteral("replay"), QStringLiteral("list")});
    const ToolRun games = runTool(inst, replayList);
    ASSERT_EQ(games.exitCode, 0) << games.err.toStdString();
    ASSERT_FALSE(games.out.isEmpty());

    const QString keyFile = inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat");
    const QByteArray sealedKey = readFile(keyFile);
    // Fatal on failure: with the key file still in place the commands would simply succeed.
    ASSERT_TRUE(QFile::remove(keyFile));
    // Taken after the deletion, so a newly made key file would show up as a change.
    const auto before = snapshot(inst);
    const QStringList commands[] = {
        autoplay,
        replayList,
        dataDir(inst, {QStringLiteral("stats")}),
        dataDir(inst, {QStringLiteral("box"), QStringLiteral("dump"), QStringLiteral("records")}),
        dataDir(inst, {QStringLiteral("keys"), QStringLiteral("show")}),
        dataDir(inst, {QStringLiteral("cloud"), QStringLiteral("--api"), QStringLiteral("https://127.0.0.1:9"),
                       QStringLiteral("register")}),
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const ToolRun r = runTool(inst, command);
        // Exactly 2, which tells this refusal from a crash (-1), from an installation that merely
        // has no key yet (1 from keys show) and from data set aside (3).
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("The database key file ") + keyFile + QStringLiteral(" is missing")))
            << r.err.toStdString();
        // The message has to name a box that holds data, since that is what makes a missing key an
        // error here; over an empty folder the same keys show ends with 1.
        EXPECT_TRUE(r.err.contains(QStringLiteral("records.zbox"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("move the data folder"))) << r.err.toStdString();
        EXPECT_EQ(snapshot(inst), before) << "no file under the data folder or the configuration changed";
        EXPECT_FALSE(QFileInfo::exists(keyFile)) << "no new key";
    }
    writeFile(keyFile, sealedKey);
    EXPECT_EQ(runTool(inst, replayList).out, games.out) << "with the key file back the games are all there";
}

// A box that no key reads is set aside by the opening, as the game does; the command still runs
// and ends with a status of its own, naming what was moved and where.
TEST_F(ZelvarToolDataDir, DataSetAsideEndsACommandWithItsOwnStatus) {
    QDir().mkpath(inst.storeDir());
    ASSERT_EQ(runTool(inst, dataDir(inst, {QStringLiteral("autoplay"), QStringLiteral("--levels"), QStringLiteral("1"),
                                           QStringLiteral("--seed"), QStringLiteral("3")}))
                  .exitCode,
              0);
    const QString records = inst.storeDir() + QStringLiteral("/records.zbox");
    {
        // Builds a well-formed records box under a different key. The block closes that store
        // before the file is copied, so the put has reached the disk.
        Store other;
        other.setDirectory(inst.tmp.path() + QStringLiteral("/elsewhere"));
        // 32 bytes, as long as the installation's own key, so the box is unreadable because of the
        // key's content and not its length.
        runTask(other.openBox(QStringLiteral("records"), QByteArray(32, 'o')));
        runTask(other.box(QStringLiteral("records"))->put(BoxKey(QStringLiteral("r1")), Value(QStringLiteral("x"))));
    }
    // Only the box file is replaced. The installation's key file still works, so the tool gets
    // past the key check and fails on this one box.
    writeFile(records, readFile(inst.tmp.path() + QStringLiteral("/elsewhere/records.zbox")));
    const ToolRun r = runTool(inst, dataDir(inst, {QStringLiteral("stats")}));
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    // The folder is found by pattern because its full name is not known beforehand; the size check
    // below also guards the use of folders[0].
    const QStringList folders = QDir(inst.storeDir()).entryList({QStringLiteral("damaged_boxes_*")}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("data set aside: records.zbox could not be read and was moved, "
                                              "unchanged, to ") +
                               inst.storeDir() + u'/' + folders[0]))
        << r.err.toStdString();
    // Said once: the next run opens the empty box in its place.
    EXPECT_EQ(runTool(inst, dataDir(inst, {QStringLiteral("stats")})).exitCode, 0);
}

// box dump --data-dir only reads: no lock, no key, no cut tail, no created box.
TEST_F(ZelvarToolDataDir, BoxDumpLeavesTheDataDirByteIdentical) {
    startGameOnce();
    QFile records(inst.storeDir() + QStringLiteral("/records.zbox"));
    ASSERT_TRUE(records.open(QIODevice::Append));
    // The length is given because the bytes contain zeros: taken as a C string, the data would end
    // after the first byte.
    records.write(QByteArray("\x40\x00\x00\x00torn", 8));  // a torn tail the game would cut
    records.close();
    // Leaves one box without a file, to show that dumping it succeeds and does not create it.
    QFile::remove(inst.storeDir() + QStringLiteral("/settings.zbox"));
    // Taken once, after the tail and the removal, and compared after every dump, so a change made
    // by an earlier dump cannot become the new baseline.
    const auto before = snapshot(inst);
    for (const char* box : {"maps", "records", "settings", "battlefronts", "update_prefs"}) {
        SCOPED_TRACE(box);
        const ToolRun r =
            runTool(inst, dataDir(inst, {QStringLiteral("box"), QStringLiteral("dump")}) << QString::fromLatin1(box));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(snapshot(inst), before);
        EXPECT_FALSE(QFileInfo::exists(inst.storeDir() + QStringLiteral("/settings.zbox")));
        // The view compares the text; a plain == on two char pointers would compare addresses.
        if (QByteArrayView(box) == "records") {
            EXPECT_TRUE(r.err.contains(QStringLiteral("damaged tail"))) << r.err.toStdString();
        }
        if (QByteArrayView(box) == "maps") {
            EXPECT_EQ(r.out, QStringLiteral("{\"key\": \"k1\", \"value\": \"v1\"}\n"));
        }
    }
    // A fresh data folder stays as empty as it was, and keys show creates nothing there.
    Installation empty;
    QDir().mkpath(empty.storeDir());
    // No key and no boxes is an ordinary state: keys show answers 1, and dumping a box that does
    // not exist ends with 0.
    EXPECT_EQ(runTool(empty, dataDir(empty, {QStringLiteral("keys"), QStringLiteral("show")})).exitCode, 1);
    EXPECT_EQ(runTool(empty, dataDir(empty, {QStringLiteral("box"), QStringLiteral("dump"), QStringLiteral("maps")}))
                  .exitCode,
              0);
    // Hidden entries count as well, so a dot file left behind would fail this; without
    // NoDotAndDotDot the folder would never be empty.
    EXPECT_TRUE(QDir(empty.storeDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_FALSE(QFileInfo::exists(empty.dirs->configDirectory()));
}

// Runs the same command before and after a key exists: the status goes from 1 to 0 and the text
// from "no" to "yes".
TEST_F(ZelvarToolDataDir, KeysShowTellsWhetherAKeyExistsWithoutPrintingIt) {
    QDir().mkpath(inst.storeDir());
    ToolRun none =
        runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--data-dir"), inst.storeDir()});
    EXPECT_EQ(none.exitCode, 1) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains(QStringLiteral("database key exists:  no")));

    const QByteArray key = startGameOnce();
    ToolRun some =
        runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--data-dir"), inst.storeDir()});
    EXPECT_EQ(some.exitCode, 0) << some.out.toStdString() << some.err.toStdString();
    EXPECT_TRUE(some.out.contains(QStringLiteral("database key:         present, 32 bytes (sealed)")))
        << some.out.toStdString();
    EXPECT_TRUE(some.out.contains(inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat")));
    EXPECT_TRUE(some.out.contains(inst.secureDir() + QStringLiteral("/encryption_key_version.dat")));
    EXPECT_TRUE(some.out.contains(QStringLiteral("database key exists:  yes")));
    const QString printed = some.out + some.err;
    // A prefix is enough to catch a key printed in part: 12 base64 characters cover its first 9
    // bytes, and the 12 hex digits below its first 6. The hex search ignores case because toHex
    // gives lower-case digits.
    EXPECT_FALSE(printed.contains(base64::encode(key).left(12)));
    EXPECT_FALSE(printed.contains(QString::fromLatin1(key.toHex().left(12)), Qt::CaseInsensitive));
    // The sealed form must not be printed either, so a 20-byte piece from inside the key file is
    // searched for.
    EXPECT_FALSE(printed.contains(QString::fromLatin1(
        readFile(inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat")).mid(5, 20))));
}

TEST_F(ZelvarToolDataDir, KeysShowWithVerboseLogsNoSecretEither) {
    const QByteArray key = startGameOnce();
    ToolRun r = runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--verbose"),
                               QStringLiteral("--data-dir"), inst.storeDir()});
    EXPECT_EQ(r.exitCode, 0);
    // Shows that --verbose really produced log lines on the error stream; without them, finding no
    // key in the output would prove nothing.
    EXPECT_TRUE(r.err.contains(QStringLiteral("使用加密文件存储方案")));
    EXPECT_FALSE((r.out + r.err).contains(base64::encode(key).left(12)));
}

// A folder that is not there gives 2, unlike an existing folder without a key, which gives 1, and
// asking about it must not create it.
TEST_F(ZelvarToolDataDir, KeysShowRefusesAMissingDirectory) {
    ToolRun r = runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--data-dir"),
                               inst.tmp.path() + QStringLiteral("/nowhere")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(inst.tmp.path() + QStringLiteral("/nowhere")));
}

// The value was stored by startGameOnce under the installation's key, so getting it back as plain
// text shows that the tool found and unsealed that key by itself.
TEST_F(ZelvarToolDataDir, BoxDumpReadsTheInstallationWithItsKey) {
    startGameOnce();
    ToolRun r = runTool(inst, {QStringLiteral("box"), QStringLiteral("dump"), QStringLiteral("--data-dir"),
                               inst.storeDir(), QStringLiteral("maps")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("{\"key\": \"k1\", \"value\": \"v1\"}\n"));
    // Nothing was moved aside, no lock file is left.
    EXPECT_TRUE(QDir(inst.storeDir()).entryList({QStringLiteral("damaged_boxes_*")}, QDir::Dirs).isEmpty());
    EXPECT_TRUE(QDir(inst.storeDir()).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

    // A box without entries prints nothing and still ends with 0, so empty output is not reported
    // as an error.
    ToolRun prefs = runTool(inst, {QStringLiteral("box"), QStringLiteral("dump"), QStringLiteral("--data-dir"),
                                   inst.storeDir(), QStringLiteral("update_prefs")});
    EXPECT_EQ(prefs.exitCode, 0) << prefs.err.toStdString();
    EXPECT_TRUE(prefs.out.isEmpty());
}

}  // namespace
}  // namespace zelvar::test
