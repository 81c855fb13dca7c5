// zelvar-tool's --data-dir commands, run as a separate process over an installation made
// here: keys show (never a secret), box dump (through the game's start-up).
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "core/util/base64.h"
#include "core/util/scheduler.h"
#include "platform_fixture.h"
#include "storage/database_initialization_service.h"
#include "platform/linux_device_info_source.h"
#include "store/store.h"

namespace zelvar::test {
namespace {

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

// The tool sees the installation's directories through the XDG variables.
ToolRun runTool(const Installation& inst, const QStringList& args) {
    const QString tool = QStringLiteral(ZELVAR_TOOL_PATH);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), inst.tmp.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), inst.tmp.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), inst.tmp.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("TMPDIR"), inst.tmp.path() + QStringLiteral("/tmp"));
    p.setProcessEnvironment(env);
    p.start(tool, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class ZelvarToolDataDir : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(QStringLiteral(ZELVAR_TOOL_PATH)).isExecutable()) GTEST_SKIP() << "zelvar-tool is not built";
        ASSERT_EQ(inst.dirs->configDirectory(), inst.tmp.path() + QStringLiteral("/config/zelvar"));
    }
    // The game's start-up over the installation, with one value in "maps".
    QByteArray startGameOnce() {
        ScopedManualScheduler manual;
        {
            Store store;
            DatabaseInitializationService service(store, inst.paths, std::make_shared<LinuxDeviceInfoSource>(),
                                                  QStringLiteral("zelvar-fallback-key"));
            runTask(service.initializeStoreWithEncryption(inst.storage()));
            runTask(store.box(QStringLiteral("maps"))->put(BoxKey(QStringLiteral("k1")), Value(QStringLiteral("v1"))));
        }
        return *base64::decode(*runTask(inst.storage()->read(QStringLiteral("store_database_encryption_key"))));
    }
    Installation inst;
};

TEST_F(ZelvarToolDataDir, KeysShowTellsWhetherAKeyExistsWithoutPrintingIt) {
    QDir().mkpath(inst.storeDir());
    ToolRun none = runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--data-dir"), inst.storeDir()});
    EXPECT_EQ(none.exitCode, 1) << none.err.toStdString();
    EXPECT_TRUE(none.out.contains(QStringLiteral("database key exists:  no")));

    const QByteArray key = startGameOnce();
    ToolRun some = runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--data-dir"), inst.storeDir()});
    EXPECT_EQ(some.exitCode, 0) << some.out.toStdString() << some.err.toStdString();
    EXPECT_TRUE(some.out.contains(QStringLiteral("database key:         present, 32 bytes (sealed)"))) << some.out.toStdString();
    EXPECT_TRUE(some.out.contains(inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat")));
    EXPECT_TRUE(some.out.contains(inst.secureDir() + QStringLiteral("/encryption_key_version.dat")));
    EXPECT_TRUE(some.out.contains(QStringLiteral("database key exists:  yes")));
    const QString printed = some.out + some.err;
    EXPECT_FALSE(printed.contains(base64::encode(key).left(12)));
    EXPECT_FALSE(printed.contains(QString::fromLatin1(key.toHex().left(12)), Qt::CaseInsensitive));
    EXPECT_FALSE(printed.contains(QString::fromLatin1(readFile(inst.secureDir() + QStringLiteral("/store_database_encryption_key.dat")).mid(5, 20))));
}

TEST_F(ZelvarToolDataDir, KeysShowWithVerboseLogsNoSecretEither) {
    const QByteArray key = startGameOnce();
    ToolRun r = runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--verbose"),
                               QStringLiteral("--data-dir"), inst.storeDir()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("使用加密文件存储方案")));
    EXPECT_FALSE((r.out + r.err).contains(base64::encode(key).left(12)));
}

TEST_F(ZelvarToolDataDir, KeysShowRefusesAMissingDirectory) {
    ToolRun r = runTool(inst, {QStringLiteral("keys"), QStringLiteral("show"), QStringLiteral("--data-dir"),
                               inst.tmp.path() + QStringLiteral("/nowhere")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(inst.tmp.path() + QStringLiteral("/nowhere")));
}

TEST_F(ZelvarToolDataDir, BoxDumpOpensTheInstallationLikeTheGame) {
    startGameOnce();
    ToolRun r = runTool(inst, {QStringLiteral("box"), QStringLiteral("dump"), QStringLiteral("--data-dir"), inst.storeDir(),
                               QStringLiteral("maps")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("{\"key\": \"k1\", \"value\": \"v1\"}\n"));
    // The game's start-up ended cleanly: nothing was moved aside, no lock file is left.
    EXPECT_TRUE(QDir(inst.storeDir()).entryList({QStringLiteral("damaged_boxes_*")}, QDir::Dirs).isEmpty());
    EXPECT_TRUE(QDir(inst.storeDir()).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());

    ToolRun prefs = runTool(inst, {QStringLiteral("box"), QStringLiteral("dump"), QStringLiteral("--data-dir"),
                                   inst.storeDir(), QStringLiteral("update_prefs")});
    EXPECT_EQ(prefs.exitCode, 0) << prefs.err.toStdString();
    EXPECT_TRUE(prefs.out.isEmpty());
}

}  // namespace
}  // namespace zelvar::test
