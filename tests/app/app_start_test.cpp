// The real executable's start with a CA file that cannot be used: the trust store loads beside
// the window, so the home page still comes up (its first frame, then the frame with its loaded
// list and the parts made for it); the log names the file, and the first request
// (the device registration after the first frame) fails the TLS handshake as a lost connection
// (status 0) instead of going out with a trust the user did not ask for. With the file readable
// the same start reaches the server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/async_test.h"
#include "support/https_test_server.h"

using namespace zelvar::test;

namespace {

struct StartRun {
    bool firstFrame = false;
    bool homeShown = false;
    bool registrationSettled = false;
    QString log;
    QString out;
};

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        server.setHandler([](const RecordedRequest& r) {
            if (r.target == "/api/device")
                return ScriptedReply::json(
                    201, R"({"deviceUuid":"dev-1","count":1,"lastSeenAt":"2026-01-02T03:04:05.000","nickname":null})",
                    {{"Authorization", "Bearer tok-start-test"}});
            return ScriptedReply::json(404, R"({"message":"unscripted"})");
        });
    }

    // Starts the game with `caFile` as its extra CA file and waits until its log tells how the
    // registration went (or 30 s pass), then ends it.
    StartRun start(const QString& caFile) {
        const QString logFile = home.filePath(QStringLiteral("zelvar.log"));
        QFile::remove(logFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(var), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("ZELVAR_API_BASE_URL"), server.baseUrl(QStringLiteral("/api")));
        env.insert(QStringLiteral("ZELVAR_EXTRA_CA_FILE"), caFile);
        env.insert(QStringLiteral("ZELVAR_PROBE"), QStringLiteral("first-frame,home-shown"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZELVAR_APP_PATH), {QStringLiteral("--log-file=") + logFile});
        StartRun run;
        const auto readLog = [&] {
            QFile f(logFile);
            run.log = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return run.log;
        };
        // Until the registration has settled and the loaded home page has been drawn.
        bool settled = false;
        const auto done = [&] {
            run.out += QString::fromUtf8(p.readAllStandardOutput());
            const QString log = readLog();
            settled = settled || log.contains(QStringLiteral("设备注册失败")) ||
                      log.contains(QStringLiteral("从云端获取到昵称"));
            return (settled && run.out.contains(QStringLiteral("home-shown-ms "))) || p.state() == QProcess::NotRunning;
        };
        spinUntil(done, 30000);
        run.registrationSettled = settled;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
        }
        run.out += QString::fromUtf8(p.readAllStandardOutput());
        run.firstFrame = run.out.contains(QStringLiteral("first-frame-ms "));
        run.homeShown = run.out.contains(QStringLiteral("home-shown-ms "));
        readLog();
        return run;
    }

    QTemporaryDir home;
    HttpsTestServer server;
};

TEST_F(AppStartTest, AnUnusableCaFileStillShowsTheHomePageAndTheFirstRequestFailsAsTls) {
    const QString notPem = home.filePath(QStringLiteral("not-a-certificate.pem"));
    {
        QFile f(notPem);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    }
    const QString aDirectory = home.filePath(QStringLiteral("a-directory.pem"));
    ASSERT_TRUE(QDir().mkpath(aDirectory));
    const QString cases[] = {home.filePath(QStringLiteral("missing.pem")), aDirectory, notPem};
    for (const QString& caFile : cases) {
        SCOPED_TRACE(caFile.toStdString());
        server.clearRequests();
        const StartRun run = start(caFile);
        ASSERT_TRUE(run.registrationSettled) << run.log.toStdString();
        EXPECT_TRUE(run.firstFrame) << "the home page is on screen";
        EXPECT_TRUE(run.homeShown) << "with its loaded list";
        EXPECT_TRUE(run.log.contains(QStringLiteral("无法读取额外的 CA 证书文件 ") + caFile)) << run.log.toStdString();
        const QString failure = run.log.section(QStringLiteral("设备注册失败: "), 1).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(failure.contains(QStringLiteral("网络请求失败")) && failure.contains(QStringLiteral("(Status: 0)")))
            << run.log.toStdString();
        EXPECT_TRUE(server.requests().empty()) << "nothing got past the handshake";
    }
}

TEST_F(AppStartTest, AReadableCaFileLetsTheFirstRequestThrough) {
    const StartRun run = start(TestPki::instance().caFile);
    ASSERT_TRUE(run.registrationSettled) << run.log.toStdString();
    EXPECT_TRUE(run.firstFrame);
    EXPECT_TRUE(run.homeShown);
    EXPECT_FALSE(run.log.contains(QStringLiteral("无法读取额外的 CA 证书文件"))) << run.log.toStdString();
    EXPECT_FALSE(run.log.contains(QStringLiteral("设备注册失败"))) << run.log.toStdString();
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().front().target, QByteArray("/api/device"));
}

}  // namespace
