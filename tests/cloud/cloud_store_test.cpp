// The cloud services over the real store and database service: the conflict repair leaves
// nothing under the old UUIDs, and the skipped update build lives in "update_prefs" until the
// database clean-up forgets it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "cloud/api/impl/auth_service_impl.h"
#include "cloud/api/impl/battlefront_service_impl.h"
#include "cloud/api/impl/sync_info_service_impl.h"
#include "cloud/api/ssl_config.h"
#include "cloud/battlefronts_sync_service.h"
#include "cloud/update_service_impl.h"
#include "storage/database_service_impl.h"
#include "store/record_codecs.h"
#include "store/store.h"
#include "support/async_test.h"
#include "support/https_test_server.h"
#include "support/memory_secure_storage.h"

using namespace zelvar;
using namespace zelvar::test;

namespace {

class CloudStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { runTask(SslConfig::initialize(TestPki::instance().caFile)); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store.setDirectory(dir.path());
        registerRecordCodecs(store);
        for (const char* name : {"maps", "records", "settings", "battlefronts"})
            store.openBoxNow(QString::fromLatin1(name), QByteArray(32, 'k'));
        database = std::make_shared<DatabaseServiceImpl>(store);
        runTask(database->initialize());
        setCurrentScheduler(&scheduler);
    }
    void TearDown() override { setCurrentScheduler(nullptr); }

    QTemporaryDir dir;
    Store store;
    std::shared_ptr<DatabaseServiceImpl> database;
    ManualScheduler scheduler;
    LogCapture log;
};

TEST_F(CloudStoreTest, RepairedEntriesLeaveNothingUnderTheirOldUuids) {
    HttpsTestServer server;
    std::deque<ScriptedReply> replies{ScriptedReply::json(400, R"({"message":"游戏记录UUID冲突: 00aa"})"),
                                      ScriptedReply::json(400, R"({"message":"地图UUID冲突: 00bb"})"),
                                      ScriptedReply::json(400, R"({"message":"战线UUID冲突: 00cc"})")};
    std::vector<Json> bodies;
    server.setHandler([&](const RecordedRequest& r) {
        bodies.push_back(Json::parse(r.body.toStdString()));
        if (!replies.empty()) {
            ScriptedReply next = replies.front();
            replies.pop_front();
            return next;
        }
        // Accepts what was sent, without naming the battlefront.
        Json data = Json::object({{"mapUuids", Json::array()}, {"recordUuids", Json::array()}});
        for (const auto& sent : bodies.back()["maps"]) data["mapUuids"].push_back(sent["uuid"]);
        for (const auto& sent : bodies.back()["records"]) data["recordUuids"].push_back(sent["uuid"]);
        return ScriptedReply::json(200, QByteArray::fromStdString(Json::object({{"data", data}}).dump()));
    });
    auto storage = std::make_shared<MemorySecureStorage>();
    storage->values[QStringLiteral("api_auth_token")] = QStringLiteral("tok");
    auto auth = std::make_shared<AuthServiceImpl>(storage);
    const ApiSettings settings{server.baseUrl(), Milliseconds(10000)};
    auto sync = std::make_shared<BattlefrontsSyncService>(
        auth, std::make_shared<BattlefrontServiceImpl>(auth, realTimeClient(), settings),
        std::make_shared<SyncInfoServiceImpl>(auth, realTimeClient(), settings), database,
        std::make_shared<StoreSyncEntryRemover>(store));

    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000);
    Battlefront b;
    b.uuid = QStringLiteral("00cc");
    b.name = QStringLiteral("Front");
    b.createdAt = t;
    b.lastUpdated = t;
    b.latestLevel = 1;
    b.isCompleted = true;
    b.locked = true;  // locked entries move too
    runTask(database->saveBattlefront(b));
    MapData m;
    m.uuid = QStringLiteral("00bb");
    m.battlefrontUuid = b.uuid;
    m.level = 1;
    m.createdAt = t;
    m.completedAt = t;
    m.locked = true;
    runTask(database->saveMap(m));
    GameRecord::Init i{.uuid = QStringLiteral("00aa"),
                       .mapUuid = m.uuid,
                       .startTime = t,
                       .endTime = t,
                       .isCompleted = true,
                       .isWin = true};
    i.actions.push_back(GameAction{.s = 1, .a = 4});
    i.locked = true;
    runTask(database->saveRecord(GameRecord(i)));

    sync->scheduleSync();
    scheduler.advance(Milliseconds(500));
    for (int step = 0; step < 10 && sync->isSyncing(); ++step) {
        ASSERT_TRUE(spinUntil([&] { return !sync->isSyncing() || scheduler.pendingCount() > 0; }));
        if (sync->isSyncing()) scheduler.advance(scheduler.nextDueIn());
    }
    ASSERT_FALSE(sync->isSyncing());
    ASSERT_EQ(bodies.size(), 4u);

    for (const char* box : {"battlefronts", "maps", "records"})
        for (const char* old : {"00aa", "00bb", "00cc"})
            EXPECT_FALSE(store.box(QString::fromLatin1(box))->containsKey(BoxKey(QString::fromLatin1(old))))
                << box << " " << old;
    const auto fronts = database->getNotReplayBattlefronts(true);
    ASSERT_EQ(fronts.size(), 1u);
    EXPECT_TRUE(fronts[0].locked);
    const auto maps = database->getMapsByBattlefrontUuid(fronts[0].uuid);
    ASSERT_EQ(maps.size(), 1u);
    const auto records = database->getRecordsByMapUuid(maps[0].uuid);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(bodies.back()["battlefront"]["uuid"], fronts[0].uuid.toStdString());
    EXPECT_EQ(bodies.back()["maps"][0]["uuid"], maps[0].uuid.toStdString());
    EXPECT_EQ(bodies.back()["records"][0]["uuid"], records[0].uuid().toStdString());
    EXPECT_TRUE(fronts[0].lastSyncAt);  // a reply without a UUID names the uploaded battlefront
}

TEST_F(CloudStoreTest, TheSkippedBuildPersistsUntilTheDatabaseCleanUp) {
    StoreSkippedVersion skipped(store);
    EXPECT_FALSE(runTask(skipped.readSkippedVersion()));
    runTask(skipped.writeSkippedVersion(42));
    EXPECT_EQ(runTask(skipped.readSkippedVersion()), 42);
    runTask(database->cleanupDatabase());
    EXPECT_FALSE(runTask(skipped.readSkippedVersion()));
    EXPECT_TRUE(log.contains(QStringLiteral("DatabaseService: 已清理跳过的自动更新版本记录")));
}

}  // namespace
