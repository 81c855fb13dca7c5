// zelvar-tool cloud against the loopback server: the token and the device identity persist in
// the installation's protected storage between calls, replies print as JSON, failures print
// their text form with a non-zero status.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "core/records/json.h"
#include "support/async_test.h"
#include "support/https_test_server.h"

using namespace zelvar;
using namespace zelvar::test;

namespace {

// The exit code starts at -1, which none of the expected results uses. The tests expect 0 for
// success, 1 for a failed call and 2 for a wrong command line.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the real tool as a child process against a server in this one. Calls within a test share
// a data directory, which is how a token from one call reaches the next; each test has its own
// temporary directory and so begins unregistered.
class CloudToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(dataDir()));
    }
    QString dataDir() const { return home.filePath(QStringLiteral("installation")); }

    // Runs the tool while this process keeps serving the loopback server.
    ToolRun tool(QStringList args, bool withApi = true, const QMap<QString, QString>& extraEnv = {}) {
        QStringList full{QStringLiteral("cloud")};
        // Left out when a test passes its own --api, so the command line never holds two.
        if (withApi) full << QStringLiteral("--api") << server.baseUrl(QStringLiteral("/api"));
        full << QStringLiteral("--ca") << TestPki::instance().caFile << QStringLiteral("--data-dir") << dataDir();
        full << args;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the usual home and XDG locations into the temporary directory, so that the tool
        // neither reads nor changes the files of whoever runs the tests.
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(var), home.path());
        // Applied last, so a test can override any variable set above.
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it) env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZELVAR_TOOL_PATH), full);
        // Waiting in QProcess itself would block the event loop that also serves the tool's
        // requests, and the tool would get no answer. EXPECT is used because ASSERT cannot stand
        // in a function that returns a value.
        EXPECT_TRUE(spinUntil([&] { return p.state() == QProcess::NotRunning; }, 60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QTemporaryDir home;
    HttpsTestServer server;
};

// The order of the calls matters: register goes first without a token, receives one in the
// Authorization header of the reply, and the calls after it read it back from the data directory.
TEST_F(CloudToolTest, RegisterKeepsTheTokenForTheNextCalls) {
    server.setHandler([](const RecordedRequest& r) {
        if (r.target == "/api/device")
            return ScriptedReply::json(
                201, R"({"deviceUuid":"dev-1","nickname":null,"count":1,"lastSeenAt":"2025-05-01T08:00:00"})",
                {{"Authorization", "Bearer tok-from-tool-test"}});
        // A prefix match, because the page and limit follow as a query string.
        if (r.target.startsWith("/api/battlefronts/level-top"))
            return ScriptedReply::json(200, R"({"data":{"items":[{"uuid":"b1","name":"One","latestLevel":9,
                "deviceBrief":{"isMe":false,"platform":"linux","locale":"en_US"}}],"total":1,"page":2,"limit":10,"totalPages":2}})");
        // The call below gives only the uuid and the level; the final 0 is what the tool fills in
        // for the third value.
        if (r.target == "/api/battlefront/b1/map/3/0")
            return ScriptedReply::json(404, R"({"message":"战线 b1 等级 3 没有地图数据"})");
        if (r.target == "/api/client-version")
            return ScriptedReply::json(
                200, R"({"data":{"latestVersion":"9.0.0","latestBuild":900,"downloadUrl":"https://example.org"}})");
        return ScriptedReply::json(404, R"({"message":"unscripted"})");
    });

    const ToolRun reg = tool({QStringLiteral("register")});
    ASSERT_EQ(reg.exitCode, 0) << reg.err.toStdString();
    EXPECT_EQ(Json::parse(reg.out.toStdString())["deviceUuid"], "dev-1");
    const Json description = Json::parse(server.requests().at(0).body.toStdString());
    EXPECT_EQ(description["platform"], "linux");
    EXPECT_FALSE(server.requests().at(0).hasHeader("Authorization"));

    const ToolRun top = tool({QStringLiteral("level-top"), QStringLiteral("2")});
    ASSERT_EQ(top.exitCode, 0) << top.err.toStdString();
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer tok-from-tool-test");
    EXPECT_EQ(server.requests().back().target, "/api/battlefronts/level-top?page=2&limit=10");
    // The reply holds no rank, so the tool derives it from the position: page 2 with 10 per page
    // gives 10 entries before it, and the first item is number 11.
    EXPECT_EQ(Json::parse(top.out.toStdString())["items"][0]["rank"], 11);

    const ToolRun map = tool({QStringLiteral("map"), QStringLiteral("b1"), QStringLiteral("3")});
    EXPECT_EQ(map.exitCode, 1);
    EXPECT_TRUE(map.err.contains(
        QStringLiteral("NoRemoteMapDataException: 云端没有该关次地图数据: 战线 b1 等级 3 没有地图数据")))
        << map.err.toStdString();

    const ToolRun version = tool({QStringLiteral("version-check")});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("UpdateStatus.available\n"))) << version.out.toStdString();

    const ToolRun sync = tool({QStringLiteral("sync")});
    EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    // Log lines go to the error stream, which keeps standard output free for results. With an
    // empty database the run ends well without an upload.
    EXPECT_TRUE(sync.err.contains(QStringLiteral("BattlefrontsSyncService: 没有需要同步的战线")))
        << sync.err.toStdString();

    // The token must not appear in either stream of any call, including the one that received it.
    for (const ToolRun& r : {reg, top, map, version, sync}) {
        EXPECT_FALSE(r.out.contains(QStringLiteral("tok-from-tool-test")));
        EXPECT_FALSE(r.err.contains(QStringLiteral("tok-from-tool-test")));
    }
}

TEST_F(CloudToolTest, RegisterAgainstAServerThatNeverAnswersEndsAtTheRequestTimeOut) {
    // The held reply is never released, so only the tool's own time-out, cut to 100 ms by the
    // variable below, can end the call. It is reported with status 0, as there was no HTTP reply.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::held(); });
    const ToolRun reg = tool({QStringLiteral("register")}, true,
                             {{QStringLiteral("ZELVAR_REQUEST_TIMEOUT_MS"), QStringLiteral("100")}});
    EXPECT_EQ(reg.exitCode, 1);
    EXPECT_TRUE(reg.err.contains(QStringLiteral("ApiException: 网络请求失败: "))) << reg.err.toStdString();
    EXPECT_TRUE(reg.err.contains(QStringLiteral("(Status: 0)"))) << reg.err.toStdString();
    EXPECT_EQ(server.requests().size(), 1u);  // one attempt, never answered
}

TEST_F(CloudToolTest, FailuresAndWrongCommandLines) {
    server.enqueue(ScriptedReply::json(503, "{}"));
    const ToolRun down = tool({QStringLiteral("detail"), QStringLiteral("b1")});
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_TRUE(down.err.contains(QStringLiteral("ApiException: 服务暂时不可用，请稍后重试 (Status: 503)")))
        << down.err.toStdString();

    // The address is plain http, which the tool turns down as a wrong command line, hence 2 and
    // not the 1 of a failed call.
    const ToolRun plain =
        tool({QStringLiteral("--api"), QStringLiteral("http://localhost:1/api"), QStringLiteral("register")}, false);
    EXPECT_EQ(plain.exitCode, 2);
    const ToolRun unknown = tool({QStringLiteral("explode")});
    EXPECT_EQ(unknown.exitCode, 2);
    // The single request is the one from detail: a 503 is not retried here, unlike in the sync
    // service, and the unknown command never reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
