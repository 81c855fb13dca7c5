// The real executable against a loopback web service: it registers the device after the home
// page's first frame, asks for the client version 3 s later, and shows the update dialog with
// Later and Skip only for an optional update and Exit only for a required one. Also: a store
// that cannot be opened gives its reason and location and starts nothing.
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

// What one run of the executable left behind, filled in by game(). Here finished is false when the
// process had to be killed at the time limit, so a test asserts it before it relies on the exit
// code or the captured text.
struct GameRun {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;
};

// The program runs as a separate process, so a test steers it through environment variables and
// the server's answers, and learns about it from its exit code, its output and the requests the
// server recorded.
class AppUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    QProcessEnvironment environment(const QString& probe) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All five point into the temporary folder, so a run neither reads nor changes the
        // settings and data of the person running the tests.
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(var), home.path());
        // Offscreen platform and software rendering let the window draw its frames on a machine
        // without a display or GPU.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("ZELVAR_API_BASE_URL"), server.baseUrl(QStringLiteral("/api")));
        env.insert(QStringLiteral("ZELVAR_EXTRA_CA_FILE"), TestPki::instance().caFile);
        env.insert(QStringLiteral("ZELVAR_PROBE"), probe);
        return env;
    }

    // QProcess notices the end of its child through this thread's event loop, so the wait has to
    // keep events running. A true finished says only that the process is no longer running; how it
    // went is in the exit code and the output.
    GameRun game(const QString& probe, int timeoutMs = 30000) {
        QProcess p;
        p.setProcessEnvironment(environment(probe));
        p.start(QStringLiteral(ZELVAR_APP_PATH), {});
        GameRun run;
        run.finished = spinUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
        if (!run.finished) {
            // Waiting after the kill lets the process really end, so that its output can still be
            // collected for the failure message.
            p.kill();
            p.waitForFinished();
        }
        run.exitCode = p.exitCode();
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    // The handler outlives this call, so it captures the JSON by value. Calling again replaces the
    // answers for the next run.
    void serveVersion(const QByteArray& versionJson) {
        server.setHandler([versionJson](const RecordedRequest& r) {
            // Targets are compared whole, including the /api part that environment() puts into the
            // base address. Anything else gets a 404 instead of no answer.
            if (r.target == "/api/device")
                return ScriptedReply::json(201, R"({"deviceUuid":"dev-1","nickname":null})",
                                           {{"Authorization", "Bearer tok-app-test"}});
            if (r.target == "/api/client-version") return ScriptedReply::json(200, versionJson);
            return ScriptedReply::json(404, R"({"message":"unscripted"})");
        });
    }
    bool asked(const QByteArray& target) const {
        for (const auto& r : server.requests())
            if (r.target == target) return true;
        return false;
    }

    QTemporaryDir home;
    HttpsTestServer server;
};

TEST_F(AppUpdateTest, OptionalAndRequiredUpdatesOfferTheirOwnButtons) {
    struct Case {
        const char* name;
        QByteArray version;
        bool required;
        QStringList buttons;
    };
    // Both answers announce build 900; only the second also has minBuild, and that is what makes
    // the update required.
    const Case cases[] = {
        {"optional",
         R"({"data":{"latestVersion":"9.0.0","latestBuild":900,"downloadUrl":"https://example.org/dl","changelog":{"en":"New"}}})",
         false,
         {QStringLiteral("remindLaterButton"), QStringLiteral("skipVersionButton"), QStringLiteral("updateNowButton")}},
        {"required",
         R"({"data":{"latestVersion":"9.0.0","latestBuild":900,"minBuild":900,"downloadUrl":"https://example.org/dl"}})",
         true,
         {QStringLiteral("exitAppButton"), QStringLiteral("updateNowButton")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same server. Without clearing, the requests of the first run would
        // satisfy asked() for the second.
        server.clearRequests();
        serveVersion(c.version);
        const GameRun run = game(QStringLiteral("update-dialog"));
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(asked("/api/device")) << "the device registers after the first frame";
        EXPECT_TRUE(asked("/api/client-version"));
        // Takes the rest of the probe's line: "update-dialog required=1 buttons=a,b" becomes
        // "required=1 buttons=a,b". No such line gives an empty string, which the next check
        // rejects.
        const QString line = run.out.section(QStringLiteral("update-dialog "), 1).section(QLatin1Char('\n'), 0, 0);
        ASSERT_FALSE(line.isEmpty()) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("required=%1").arg(c.required ? 1 : 0))) << line.toStdString();
        // The buttons are the last field of the line. Both lists are sorted, so their order in the
        // dialog is free while a missing or extra button fails.
        QStringList shown = line.section(QStringLiteral("buttons="), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        shown.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(shown, expected) << line.toStdString();
    }
}

TEST_F(AppUpdateTest, AStoreThatCannotBeOpenedIsReportedAndLeftAlone) {
    // The store directory is a file: nothing can be opened or created there.
    const QString dataHome = home.filePath(QStringLiteral("data"));
    QFile blocker(dataHome);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a directory");
    blocker.close();
    QProcess p;
    QProcessEnvironment env = environment(QStringLiteral("exit-after-first-frame"));
    // Replaces the folder set by environment(). TMPDIR gets the same path, so the temporary folder
    // is no usable place either.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("TMPDIR"), dataHome);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZELVAR_APP_PATH), {});
    ASSERT_TRUE(spinUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(err.contains(QStringLiteral("cannot open its data"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Files: "))) << err.toStdString();
    // Reading the blocker back shows that the program neither removed nor overwrote what it found
    // at its data path.
    QFile check(dataHome);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("not a directory"));
}

}  // namespace
