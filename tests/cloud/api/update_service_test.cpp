// The update check against the loopback server: the decision, its failures, the skipped build
// and the home page's once-per-page run.
#include <gtest/gtest.h>

#include "core/util/errors.h"
#include "cloud/api/ssl_config.h"
#include "cloud/update_service_impl.h"
#include "support/async_test.h"
#include "support/https_test_server.h"

using namespace zelvar;
using namespace zelvar::test;

namespace {

class MemorySkippedVersion final : public SkippedVersionStore {
public:
    QCoro::Task<std::optional<int>> readSkippedVersion() override {
        if (fail) throw StateError(QStringLiteral("box closed"));
        const std::optional<int> copy = value;  // co_return moves from an lvalue
        co_return copy;
    }
    QCoro::Task<void> writeSkippedVersion(int build) override {
        if (fail) throw StateError(QStringLiteral("box closed"));
        value = build;
        co_return;
    }
    std::optional<int> value;
    bool fail = false;
};

QByteArray versionReply(int latest, std::optional<int> minBuild = std::nullopt) {
    Json data = Json::object();
    data["latestVersion"] = "1.5.0";
    data["latestBuild"] = latest;
    data["minVersion"] = nullptr;
    data["minBuild"] = minBuild ? Json(*minBuild) : Json(nullptr);
    data["downloadUrl"] = "https://example.org/download";
    data["changelog"] = Json::object({{"zh", "修复"}, {"en", "Fixes"}});
    Json body = Json::object();
    body["data"] = data;
    return QByteArray::fromStdString(body.dump());
}

class UpdateServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { runTask(SslConfig::initialize(TestPki::instance().caFile)); }

    std::shared_ptr<UpdateServiceImpl> service(const QString& build, Milliseconds timeout = Milliseconds(10000)) {
        return std::make_shared<UpdateServiceImpl>(SslConfig::createConfiguredRequestClient(),
                                                   ApiSettings{server.baseUrl(QStringLiteral("/v1")), timeout}, build, skipped);
    }

    LogCapture log;
    HttpsTestServer server;
    std::shared_ptr<MemorySkippedVersion> skipped = std::make_shared<MemorySkippedVersion>();
};

TEST(UpdateDecision, CurrentBuildAgainstLatestAndMinimum) {
    struct Case {
        int current, latest;
        std::optional<int> minBuild;
        UpdateStatus expected;
    } cases[] = {
        {41, 42, std::nullopt, UpdateStatus::available}, {41, 42, 42, UpdateStatus::required},
        {41, 42, 41, UpdateStatus::available},           {43, 42, std::nullopt, UpdateStatus::upToDate},
        {42, 42, 50, UpdateStatus::upToDate},            {0, 1, std::nullopt, UpdateStatus::available},
    };
    for (const auto& c : cases) {
        VersionInfo info;
        info.latestBuild = c.latest;
        info.minBuild = c.minBuild;
        EXPECT_EQ(UpdateServiceImpl::decide(c.current, info), c.expected) << c.current << " vs " << c.latest;
    }
    EXPECT_EQ(UpdateServiceImpl::parseBuild(QStringLiteral("41")), 41);
    EXPECT_EQ(UpdateServiceImpl::parseBuild(QStringLiteral("41-beta")), 0);
    EXPECT_EQ(UpdateServiceImpl::parseBuild(QString()), 0);
}

TEST(UpdateDecision, TheDialogIsShownOnlyForANewBuildThatWasNotSkipped) {
    auto result = [](UpdateStatus s, int latest) {
        VersionInfo info;
        info.latestBuild = latest;
        return UpdateCheckResult{info, s};
    };
    EXPECT_FALSE(shouldShowUpdateDialog(result(UpdateStatus::required, 42), 42));
    EXPECT_TRUE(shouldShowUpdateDialog(result(UpdateStatus::required, 43), 42));
    EXPECT_TRUE(shouldShowUpdateDialog(result(UpdateStatus::available, 43), std::nullopt));
    EXPECT_FALSE(shouldShowUpdateDialog(result(UpdateStatus::upToDate, 43), std::nullopt));
    EXPECT_FALSE(shouldShowUpdateDialog(UpdateCheckResult{std::nullopt, UpdateStatus::error}, std::nullopt));
}

TEST(UpdateDecision, ChangelogFollowsTheLanguageThenChineseThenEnglish) {
    VersionInfo both;
    both.changelog = {{QStringLiteral("zh"), QStringLiteral("修复")}, {QStringLiteral("en"), QStringLiteral("Fixes")}};
    EXPECT_EQ(changelogForLanguage(both, QStringLiteral("fr")), QStringLiteral("修复"));
    EXPECT_EQ(changelogForLanguage(both, QStringLiteral("en")), QStringLiteral("Fixes"));
    VersionInfo english;
    english.changelog = {{QStringLiteral("en"), QStringLiteral("Fixes")}};
    EXPECT_EQ(changelogForLanguage(english, QStringLiteral("fr")), QStringLiteral("Fixes"));
    EXPECT_FALSE(changelogForLanguage(VersionInfo{}, QStringLiteral("fr")));
}

TEST_F(UpdateServiceTest, ACheckAsksWithoutHeadersAndReturnsTheDecision) {
    server.enqueue(ScriptedReply::json(200, versionReply(42)));
    server.enqueue(ScriptedReply::json(200, versionReply(42, 42)));
    server.enqueue(ScriptedReply::json(200, versionReply(42)));
    const auto available = runTask(service(QStringLiteral("41"))->checkForUpdate());
    const auto required = runTask(service(QStringLiteral("41"))->checkForUpdate());
    const auto notANumber = runTask(service(QStringLiteral("dev"))->checkForUpdate());
    EXPECT_EQ(available.status, UpdateStatus::available);
    ASSERT_TRUE(available.versionInfo);
    EXPECT_EQ(available.versionInfo->downloadUrl, QStringLiteral("https://example.org/download"));
    EXPECT_EQ(required.status, UpdateStatus::required);
    EXPECT_EQ(notANumber.status, UpdateStatus::available);

    const auto& r = server.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/v1/client-version");
    for (const char* h : {"Content-Type", "Accept", "Authorization"}) EXPECT_FALSE(r.hasHeader(h)) << h;
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateService] 请求版本信息: ") + server.baseUrl(QStringLiteral("/v1/client-version"))));
    EXPECT_TRUE(log.contains(QStringLiteral("检查更新结果: UpdateStatus.available")));
    EXPECT_TRUE(log.contains(QStringLiteral("检查更新结果: UpdateStatus.required")));
}

TEST_F(UpdateServiceTest, EveryFailureEndsInStatusErrorWithADebugLine) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* logged;
    } cases[] = {
        {"server error", ScriptedReply::json(500, "{}"), "ApiException: 服务器内部错误 (Status: 500)"},
        {"not found with a reason", ScriptedReply::json(404, R"({"message":"版本数据不存在"})"), "ApiException: 版本数据不存在 (Status: 404)"},
        {"not found", ScriptedReply::json(404, R"({"message":"gone"})"), "API接口不存在，请检查URL"},
        {"payload outside data", ScriptedReply::json(200, R"({"latestVersion":"1","latestBuild":2,"downloadUrl":"u"})"), "TypeError"},
        {"no JSON", ScriptedReply::json(200, "<html>"), "FormatException"},
        {"held", ScriptedReply::held(), "ApiException: 请求超时，请检查网络连接 (Status: 408)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        server.enqueue(c.reply);
        // Only the held reply meets the short time-out; the others have all the time they need.
        const Milliseconds timeout = c.reply.hold ? Milliseconds(300) : Milliseconds(10000);
        const auto result = runTask(service(QStringLiteral("41"), timeout)->checkForUpdate());
        EXPECT_EQ(result.status, UpdateStatus::error);
        EXPECT_FALSE(result.versionInfo);
        const QStringList failures = log.startingWith(QStringLiteral("[UpdateService] 获取版本信息失败: "));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QString::fromUtf8(c.logged))) << failures[0].toStdString();
    }
}

TEST_F(UpdateServiceTest, SkippedBuildIsKeptAndItsFailuresAreOnlyLogged) {
    auto s = service(QStringLiteral("41"));
    EXPECT_FALSE(runTask(s->getSkippedVersion()));
    runTask(s->setSkippedVersion(42));
    EXPECT_EQ(runTask(s->getSkippedVersion()), 42);
    skipped->fail = true;
    EXPECT_FALSE(runTask(s->getSkippedVersion()));
    runTask(s->setSkippedVersion(43));
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateService] 获取跳过版本失败: StateError: box closed")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateService] 保存跳过版本失败: StateError: box closed")));
}

class HomePageCheckTest : public UpdateServiceTest {
protected:
    void SetUp() override { setCurrentScheduler(&scheduler); }
    void TearDown() override { setCurrentScheduler(nullptr); }

    // Starts the check, lets 3 seconds pass and waits for its end.
    std::optional<UpdateCheckResult> run(std::shared_ptr<UpdateServiceImpl> s, std::function<bool()> alive) {
        server.clearRequests();
        auto state = std::make_shared<std::pair<bool, std::optional<UpdateCheckResult>>>();
        [](std::shared_ptr<UpdateServiceImpl> svc, std::function<bool()> a, decltype(state) st) -> QCoro::Task<> {
            auto pending = runHomePageUpdateCheck(svc, a);
            st->second = co_await pending;
            st->first = true;
        }(s, alive, state);
        scheduler.advance(Milliseconds(2999));
        EXPECT_TRUE(server.requests().empty());
        scheduler.advance(Milliseconds(1));
        EXPECT_TRUE(spinUntil([&] { return state->first; }));
        return state->second;
    }

    ManualScheduler scheduler;
};

TEST_F(HomePageCheckTest, ShowsANewBuildThreeSecondsAfterTheFirstFrameAndThenClosesTheClient) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, versionReply(42, 42)); });
    auto s = service(QStringLiteral("41"));
    const auto shown = run(s, [] { return true; });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, UpdateStatus::required);
    EXPECT_EQ(server.requests().size(), 1u);
    // The client is closed: a second check on the same service fails quietly.
    EXPECT_EQ(runTask(s->checkForUpdate()).status, UpdateStatus::error);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HomePageCheckTest, NothingIsShownForASkippedBuildOrAGonePage) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, versionReply(42, 42)); });
    skipped->value = 42;
    EXPECT_FALSE(run(service(QStringLiteral("41")), [] { return true; }));
    skipped->value = 41;
    EXPECT_TRUE(run(service(QStringLiteral("41")), [] { return true; }));
    EXPECT_FALSE(run(service(QStringLiteral("41")), [] { return false; }));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
