// CloudService against the loopback server with a manual scheduler: the registration
// schedule, the one-shot result and the reads that wait for it, the nickname and the map
// download's decision between "no map for that level" and a real failure.
#include <gtest/gtest.h>

#include "cloud/api/exceptions/api_exception.h"
#include "cloud/api/impl/auth_service_impl.h"
#include "cloud/api/impl/battlefront_service_impl.h"
#include "cloud/api/impl/device_service_impl.h"
#include "cloud/api/impl/level_top_service_impl.h"
#include "cloud/api/impl/sync_info_service_impl.h"
#include "cloud/api/ssl_config.h"
#include "cloud/cloud_service.h"
#include "support/async_test.h"
#include "support/https_test_server.h"
#include "support/memory_database.h"
#include "support/memory_secure_storage.h"

using namespace zelvar;
using namespace zelvar::test;

namespace {

class FakeDeviceSource final : public DeviceInfoSource {
public:
    QString platformName() const override { return QStringLiteral("linux"); }
    Json platformInfo() const override {
        ++calls;
        return Json::object({{"machineId", "4f1c0ffee"}, {"hostName", "box"}});
    }
    Json appInfo() const override {
        return Json::object({{"version", "0.1.0"}, {"build", "1"}, {"appName", "Zelvar"}, {"packageName", "zelvar"}});
    }
    ScreenInfo primaryScreen() const override { return {}; }
    QString locale() const override { return QStringLiteral("en_US"); }
    mutable int calls = 0;
};

const QByteArray kRegistered =
    R"({"deviceUuid":"dev-42","nickname":"ann","count":1,"lastSeenAt":"2025-05-01T08:00:00.000"})";

class CloudServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { runTask(SslConfig::initialize(TestPki::instance().caFile)); }

    void SetUp() override {
        setCurrentScheduler(&scheduler);
        setCurrentClock(&clock);
        server.setHandler([this](const RecordedRequest& r) {
            if (r.target == "/device") return registrationReply();
            return ScriptedReply::json(404, R"({"message":"unscripted"})");
        });
        const ApiSettings settings{server.baseUrl(), Milliseconds(10000)};
        auth = std::make_shared<AuthServiceImpl>(storage);
        auto devices = std::make_shared<DeviceServiceImpl>(auth, realTimeClient(), settings);
        levelTop = std::make_shared<LevelTopServiceImpl>(auth, realTimeClient(), settings);
        auto battlefronts = std::make_shared<BattlefrontServiceImpl>(auth, realTimeClient(), settings);
        auto syncInfo = std::make_shared<SyncInfoServiceImpl>(auth, realTimeClient(), settings);
        sync = std::make_shared<BattlefrontsSyncService>(auth, battlefronts, syncInfo, database, database);
        cloud = std::make_shared<CloudService>(std::make_shared<DeviceInfoService>(source, storage), devices, levelTop,
                                               battlefronts, sync);
    }
    void TearDown() override {
        cloud.reset();
        sync.reset();
        setCurrentScheduler(nullptr);
        setCurrentClock(nullptr);
    }

    // Failures until `failuresLeft` is used up, then a registration with a bearer token.
    ScriptedReply registrationReply() {
        if (failuresLeft != 0) {
            if (failuresLeft > 0) --failuresLeft;
            return ScriptedReply::json(503, R"({"message":"down"})");
        }
        return ScriptedReply::json(201, kRegistered, {{"Authorization", "Bearer tok-after-registration"}});
    }
    int deviceRequests() const {
        int n = 0;
        for (const auto& r : server.requests()) n += r.target == "/device";
        return n;
    }

    ManualClock clock;
    ManualScheduler scheduler{&clock};
    LogCapture log;
    HttpsTestServer server;
    int failuresLeft = -1;  // -1: always fail
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<FakeDeviceSource> source = std::make_shared<FakeDeviceSource>();
    std::shared_ptr<MemoryDatabase> database = std::make_shared<MemoryDatabase>();
    std::shared_ptr<AuthServiceImpl> auth;
    std::shared_ptr<LevelTopServiceImpl> levelTop;
    std::shared_ptr<BattlefrontsSyncService> sync;
    std::shared_ptr<CloudService> cloud;
};

TEST_F(CloudServiceTest, ARegistrationThatAlwaysFailsMakesSevenRequestsThenGivesFalse) {
    EXPECT_FALSE(runTask(cloud->registerDevice()));
    EXPECT_EQ(deviceRequests(), 1);

    const int delays[] = {5, 10, 20, 40, 60, 60};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(scheduler.nextDueIn(), Milliseconds(delays[i] * 1000));
        EXPECT_TRUE(log.contains(QStringLiteral("设备注册将在 %1 秒后重试 (第%2次/6)").arg(delays[i]).arg(i + 1)));
        scheduler.advance(Milliseconds(delays[i] * 1000 - 1));
        EXPECT_EQ(deviceRequests(), i + 1);
        scheduler.advance(Milliseconds(1));
        ASSERT_TRUE(spinUntil([&] { return deviceRequests() == i + 2 && (cloud->retryCount() == i + 2); }));
    }
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_EQ(deviceRequests(), 7);
    EXPECT_EQ(log.count(QStringLiteral("设备注册重试次数已达上限 (6)，不再重试")), 1);
    EXPECT_EQ(log.count(QStringLiteral("设备注册自动重试中...")), 6);
    EXPECT_EQ(source->calls, 1);  // the description is collected once and reused
    EXPECT_FALSE(runTask(cloud->waitForDeviceRegistration()));

    // Every read now fails at once, with the text the leaderboard panel looks for.
    try {
        runTask(cloud->getLevelTop(1));
        FAIL() << "expected a failure";
    } catch (const ZelvarError& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("Exception: 设备注册失败，无法获取顶级榜数据"));
    }
    try {
        runTask(cloud->getRemoteBattlefrontMapData(QStringLiteral("b"), 1));
        FAIL() << "expected a failure";
    } catch (const ZelvarError& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("Exception: 设备注册失败，无法获取地图数据"));
    }
    EXPECT_EQ(server.requests().size(), 7u);

    // The player asks again: a new series starts at 5 seconds.
    runTask(cloud->retryDeviceRegistration());
    EXPECT_EQ(deviceRequests(), 8);
    EXPECT_EQ(cloud->retryCount(), 1);
    EXPECT_EQ(scheduler.nextDueIn(), Milliseconds(5000));
}

TEST_F(CloudServiceTest, ARegistrationTheServerNeverAnswersEndsAtTheTimeOutAndIsRetried) {
    // Here the request's time-out runs on the test's timers too.
    const ApiSettings settings{server.baseUrl(), Milliseconds(10000), Milliseconds(20000)};
    auto devices = std::make_shared<DeviceServiceImpl>(
        auth, std::make_unique<ConfiguredHttpClient>(SslConfig::createConfiguredHttpClient(), &scheduler), settings);
    auto silent = std::make_shared<CloudService>(
        std::make_shared<DeviceInfoService>(source, storage), devices, levelTop,
        std::make_shared<BattlefrontServiceImpl>(auth, realTimeClient(), settings), sync);
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::held(); });
    auto done = std::make_shared<std::optional<bool>>();
    [](std::shared_ptr<CloudService> c, std::shared_ptr<std::optional<bool>> d) -> QCoro::Task<> {
        auto registering = c->registerDevice();
        const auto registration = co_await registering;
        *d = registration.has_value();
    }(silent, done);
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    scheduler.advance(Milliseconds(19999));
    EXPECT_FALSE(done->has_value());
    scheduler.advance(Milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return done->has_value(); }));
    EXPECT_FALSE(**done);
    EXPECT_TRUE(log.contains(QStringLiteral("(Status: 0)"))) << log.joined().toStdString();
    // The lost connection takes the documented retry path: the first retry in 5 seconds.
    EXPECT_EQ(scheduler.nextDueIn(), Milliseconds(5000));
    EXPECT_TRUE(log.contains(QStringLiteral("设备注册将在 5 秒后重试 (第1次/6)")));
}

TEST_F(CloudServiceTest, SuccessAfterThreeFailuresRegistersResetsTheCountAndReleasesWaiters) {
    failuresLeft = 3;
    auto waited = std::make_shared<std::optional<bool>>();
    [](std::shared_ptr<CloudService> c, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        auto waiting = c->waitForDeviceRegistration();
        *out = co_await waiting;
    }(cloud, waited);
    auto page = std::make_shared<std::optional<LevelTop>>();
    server.enqueue(ScriptedReply::json(503, "{}"));  // taken by the first registration request
    server.setHandler([this](const RecordedRequest& r) {
        if (r.target == "/device") return registrationReply();
        return ScriptedReply::json(200, R"({"items":[],"total":0,"page":1,"limit":10,"totalPages":0})");
    });
    failuresLeft = 2;
    [](std::shared_ptr<CloudService> c, std::shared_ptr<std::optional<LevelTop>> out) -> QCoro::Task<> {
        auto reading = c->getLevelTop(1);
        *out = co_await reading;
    }(cloud, page);

    runTask(cloud->registerDevice());
    scheduler.advance(Milliseconds(5000));
    ASSERT_TRUE(spinUntil([&] { return deviceRequests() == 2 && cloud->retryCount() == 2; }));
    scheduler.advance(Milliseconds(10000));
    ASSERT_TRUE(spinUntil([&] { return deviceRequests() == 3 && cloud->retryCount() == 3; }));
    EXPECT_FALSE(*waited);
    EXPECT_FALSE(*page);
    scheduler.advance(Milliseconds(20000));
    ASSERT_TRUE(spinUntil([&] { return cloud->isDeviceRegistered() && page->has_value(); }));

    EXPECT_EQ(cloud->retryCount(), 0);
    EXPECT_EQ(cloud->deviceNickname(), QStringLiteral("ann"));
    EXPECT_EQ(cloud->deviceUuid(), QStringLiteral("dev-42"));
    EXPECT_EQ(*waited, true);
    EXPECT_TRUE(log.contains(QStringLiteral("设备注册重试成功")));
    EXPECT_TRUE(log.contains(QStringLiteral("从云端获取到昵称: ann")));
    EXPECT_EQ(storage->values[QStringLiteral("api_auth_token")], QStringLiteral("tok-after-registration"));
    // The read that waited went out with the new token; the only timer left is the sync's.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer tok-after-registration");
    EXPECT_EQ(scheduler.nextDueIn(), Milliseconds(500));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("tok-after-registration")));

    // Registered: no second registration.
    EXPECT_FALSE(runTask(cloud->registerDevice()));
    EXPECT_TRUE(log.contains(QStringLiteral("设备已注册，跳过重复注册")));
    EXPECT_EQ(deviceRequests(), 4);
}

TEST_F(CloudServiceTest, ResetKeepsPendingWaitersAttached) {
    failuresLeft = 0;
    auto waited = std::make_shared<std::optional<bool>>();
    [](std::shared_ptr<CloudService> c, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        auto waiting = c->waitForDeviceRegistration();
        *out = co_await waiting;
    }(cloud, waited);
    cloud->resetDeviceRegistration();
    runTask(cloud->registerDevice());
    EXPECT_EQ(*waited, true);
}

TEST_F(CloudServiceTest, NicknameChangesOnlyWhenTheServerAccepts) {
    failuresLeft = 0;
    runTask(cloud->registerDevice());
    const auto before = server.requests().size();
    runTask(cloud->updateNicknameAsync(QStringLiteral("ann")));  // the current one: nothing sent
    EXPECT_EQ(server.requests().size(), before);

    server.enqueue(ScriptedReply::json(500, "{}"));
    EXPECT_THROW(runTask(cloud->updateNicknameAsync(QStringLiteral("bob"))), ApiException)
        << "a failed update is the caller's to tell, never a silent success";
    EXPECT_EQ(cloud->deviceNickname(), QStringLiteral("ann"));
    EXPECT_TRUE(log.contains(QStringLiteral("更新昵称到云端失败: ApiException: 服务器内部错误 (Status: 500)")));

    server.enqueue(ScriptedReply::json(200, "{}"));
    runTask(cloud->updateNicknameAsync(QStringLiteral("bob")));
    EXPECT_EQ(cloud->deviceNickname(), QStringLiteral("bob"));
    EXPECT_EQ(server.requests().back().body, QByteArray(R"({"nickname":"bob"})"));
}

TEST_F(CloudServiceTest, TheMapDownloadTellsAMissingMapFromAFailure) {
    failuresLeft = 0;
    runTask(cloud->registerDevice());
    const QString bf = QStringLiteral("3f2a-00bc");

    server.enqueue(
        ScriptedReply::json(200, R"({"data":{"uuid":"m-7","bitmapBase64":"gAAA","battlefrontUuid":"someone-else",
        "level":4,"mineCount":95,"width":16,"height":30,"firstClickX":2,"firstClickY":3,"previousMapUuid":"m-6","locked":true,
        "createdAt":"2025-01-02T03:04:05.000","lastSyncAt":"2020-01-01T00:00:00.000","completedAt":"2025-01-02T03:09:00.000"}})"));
    const MapData m = runTask(cloud->getRemoteBattlefrontMapData(bf, 4));
    EXPECT_EQ(m.uuid, QStringLiteral("m-7"));
    EXPECT_EQ(m.battlefrontUuid, bf);
    EXPECT_EQ(m.lastSyncAt, clock.now());
    EXPECT_FALSE(m.locked);
    EXPECT_EQ(m.previousMapUuid, QStringLiteral("m-6"));
    EXPECT_EQ(m.mineCount, 95);
    EXPECT_EQ(server.requests().back().target, "/battlefront/3f2a-00bc/map/4/0");

    server.enqueue(ScriptedReply::json(404, R"({"message":"战线 3f2a-00bc 等级 4 没有地图数据"})"));
    EXPECT_TRUE(failureOf<NoRemoteMapDataException>(cloud->getRemoteBattlefrontMapData(bf, 4)));
    EXPECT_TRUE(log.contains(QStringLiteral("云端没有该关次地图，使用本地生成地图机制: 3f2a-00bc, level=4")));

    // The same answer about another level is a real failure.
    server.enqueue(ScriptedReply::json(404, R"({"message":"战线 3f2a-00bc 等级 4 没有地图数据"})"));
    const auto other = failureOf<ApiException>(cloud->getRemoteBattlefrontMapData(bf, 5));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->statusCode(), 404);
    EXPECT_TRUE(log.contains(
        QStringLiteral("通过CloudService获取远程战线地图数据失败: ApiException: 战线 3f2a-00bc 等级 4 没有地图数据")));

    server.enqueue(ScriptedReply::json(404, R"({"message":"数据不存在"})"));
    const auto plain = failureOf<ApiException>(cloud->getRemoteBattlefrontMapData(bf, 4));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->message(), QStringLiteral("API接口不存在，请检查URL"));
}

TEST_F(CloudServiceTest, NoMapDecisionReadsTheServerMessageFirst) {
    const QString bf = QStringLiteral("b-1");
    auto asFailure = [](auto e) { return std::make_exception_ptr(e); };
    EXPECT_TRUE(CloudService::isNoMapDataError(
        asFailure(ApiException(QStringLiteral("whatever"), 404,
                               Json::parse(R"({"message":"战线 b-1 等级 2 没有地图数据"})"))),
        bf, 2));
    EXPECT_TRUE(CloudService::isNoMapDataError(
        asFailure(ApiException(QStringLiteral("战线 b-1 等级 2 没有地图数据"), 404)), bf, 2));
    EXPECT_FALSE(CloudService::isNoMapDataError(asFailure(ApiException(QStringLiteral("战线 b-1 等级 2 没有地图数据"),
                                                                       404, Json::parse(R"({"message":"other"})"))),
                                                bf, 2));
    EXPECT_FALSE(CloudService::isNoMapDataError(
        asFailure(ApiException(QStringLiteral("战线 b-2 等级 2 没有地图数据"), 404)), bf, 2));
    EXPECT_TRUE(
        CloudService::isNoMapDataError(asFailure(StateError(QStringLiteral("战线 b-1 等级 2 没有地图数据"))), bf, 2));
}

}  // namespace
