// The game and synchronisation working on the same battlefront at once, over a real store: the
// web service holds its reply while the game goes on, then the test releases it. Neither side
// undoes the other's writes, a change made while an upload is in flight stays pending, and a
// UUID repair moves the game along with the battlefront.
#include <gtest/gtest.h>

#include "cloud/api/impl/auth_service_impl.h"
#include "cloud/api/impl/battlefront_service_impl.h"
#include "cloud/api/impl/sync_info_service_impl.h"
#include "cloud/api/ssl_config.h"
#include "cloud/battlefronts_sync_service.h"
#include "engine/engine_fixture.h"
#include "support/async_test.h"
#include "support/https_test_server.h"
#include "support/upload_replies.h"
#include "support/memory_secure_storage.h"

using namespace zelvar;
using namespace zelvar::test;
using namespace std::chrono_literals;

namespace {

const QString kPrefix = QStringLiteral("BattlefrontsSyncService: ");

class SyncGameRace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zelvar::test::runTask(SslConfig::initialize(TestPki::instance().caFile)); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setCurrentScheduler(&scheduler);
        testDb = std::make_unique<zelvar::testing::TestDatabase>(dir.path());
        // The test owns the database service; the sync service only borrows it.
        database = std::shared_ptr<DatabaseService>(testDb->service.get(), [](DatabaseService*) {});
        storage->values[QStringLiteral("api_auth_token")] = QStringLiteral("tok");
        server.setHandler([this](const RecordedRequest& r) { return route(r); });
        const ApiSettings settings{server.baseUrl(), Milliseconds(10000)};
        auto auth = std::make_shared<AuthServiceImpl>(storage);
        sync = std::make_shared<BattlefrontsSyncService>(
            auth, std::make_shared<BattlefrontServiceImpl>(auth, realTimeClient(), settings),
            std::make_shared<SyncInfoServiceImpl>(auth, realTimeClient(), settings), database,
            std::make_shared<StoreSyncEntryRemover>(*testDb->store));
        game = std::make_unique<GameService>(
            *database, *sync, cloud, scheduler,
            [](const QString& b, int level, int x, int y, const std::optional<QString>& prev) {
                return zelvar::testing::layoutMap(zelvar::testing::kTwoClickWin, b, level, x, y, prev);
            });
        zelvar::runTask(game->initialize());
    }
    void TearDown() override {
        game.reset();
        sync.reset();
        setCurrentScheduler(nullptr);
    }

    // Sync information: `syncItems`. Uploads: held while `holdUploads`, else `uploadReply` once
    // when set, else everything sent is accepted.
    ScriptedReply route(const RecordedRequest& r) {
        if (r.target == "/battlefronts/syncinfo") {
            if (holdSyncInfo) return ScriptedReply::held();
            return syncInfoReply();
        }
        if (r.target == "/battlefront") {
            if (holdUploads) return ScriptedReply::held();
            if (uploadReply) {
                ScriptedReply once = *uploadReply;
                uploadReply.reset();
                return once;
            }
            return acceptUpload(r);
        }
        return ScriptedReply::json(404, "{}");
    }
    ScriptedReply syncInfoReply() const {
        return ScriptedReply::json(
            200, QByteArray::fromStdString(Json::object({{"data", Json::object({{"items", syncItems}})}}).dump()));
    }
    std::vector<Json> uploads() const { return uploadsTo(server); }

    void click(int x, int y) { zelvar::runTask(game->handleCellClick(x, y, false, false)); }
    // Wins the level being played: the mines sit in the bottom-right corner.
    void winLevel() {
        click(0, 0);
        click(15, 29);
        ASSERT_EQ(game->gameState(), GameState::Won);
    }
    // A battlefront whose levels 0 and 1 are won: something to upload.
    void playTwoLevels() {
        zelvar::runTask(game->startNewBattle(QStringLiteral("Race"), false));
        winLevel();
        clock.advance(1s);
        zelvar::runTask(game->startNextLevel(*game->map()));
        winLevel();
        clock.advance(1s);
    }
    Battlefront stored() const { return *database->getBattlefront(game->battlefront()->uuid); }

    // Starts a run; it stops at the first held reply.
    QCoro::Task<> startRun(std::function<bool()> held) {
        QCoro::Task<> run = sync->performSync();
        EXPECT_TRUE(spinUntil([&] { return held() || run.isReady(); }));
        EXPECT_FALSE(run.isReady());
        return run;
    }
    void finish(QCoro::Task<>& run) {
        ASSERT_TRUE(spinUntil([&] { return run.isReady(); }));
    }
    bool pending(const Battlefront& b) const { return !b.lastSyncAt || b.lastSyncAt->isBefore(b.lastUpdated); }

    QTemporaryDir dir;
    ManualClock clock;
    ScopedClock useClock{clock};
    ManualScheduler scheduler{&clock};
    zelvar::testing::ScriptedCloud cloud{scheduler};
    LogCapture log;
    HttpsTestServer server;
    std::unique_ptr<zelvar::testing::TestDatabase> testDb;
    std::shared_ptr<DatabaseService> database;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<BattlefrontsSyncService> sync;
    std::unique_ptr<GameService> game;
    Json syncItems = Json::array();
    bool holdUploads = false;
    bool holdSyncInfo = false;
    std::optional<ScriptedReply> uploadReply;
};

TEST_F(SyncGameRace, NeitherSideUndoesTheFieldsTheOtherWrote) {
    playTwoLevels();
    QCoro::Task<> first = sync->performSync();
    finish(first);
    const Battlefront uploaded = stored();
    ASSERT_TRUE(uploaded.lastSyncAt);
    ASSERT_FALSE(pending(uploaded));
    // The game's own copy hears of it at once.
    EXPECT_EQ(game->battlefront()->lastSyncAt, uploaded.lastSyncAt);

    // The pull waits on the web service while the game moves to level 2.
    holdSyncInfo = true;
    syncItems = Json::array({Json::object({{"uuid", uploaded.uuid.toStdString()},
                                           {"name", "Race"},
                                           {"latestLevel", 5},
                                           {"lastSyncAt", "2025-01-01T00:00:00.000"}})});
    QCoro::Task<> second = startRun([&] { return server.heldCount() == 1; });
    clock.advance(1s);
    zelvar::runTask(game->startNextLevel(*game->map()));
    click(0, 0);
    ASSERT_TRUE(server.release(syncInfoReply()));
    finish(second);

    // The pull kept the game's new level; the game's saves kept the sync time and the level
    // reached online.
    const Battlefront afterPull = stored();
    EXPECT_EQ(afterPull.latestLevel, 2);
    EXPECT_EQ(afterPull.remoteLatestLevel, 5);
    EXPECT_EQ(afterPull.lastSyncAt, uploaded.lastSyncAt);
    EXPECT_EQ(game->battlefront()->remoteLatestLevel, 5);
    EXPECT_EQ(game->battlefront()->latestLevel, 2);
    EXPECT_TRUE(game->isCloudMap());

    // More game saves after the pull (a win marks the battlefront complete) keep them too.
    click(15, 29);
    ASSERT_EQ(game->gameState(), GameState::Won);
    const Battlefront afterWin = stored();
    EXPECT_TRUE(afterWin.isCompleted);
    EXPECT_EQ(afterWin.remoteLatestLevel, 5);
    EXPECT_EQ(afterWin.lastSyncAt, uploaded.lastSyncAt);
    EXPECT_EQ(game->battlefront()->remoteLatestLevel, 5);
    // The level-1 map went up: the game's copy and the store keep its sync time.
    for (const MapData& m : database->getMapsByBattlefrontUuid(afterWin.uuid)) {
        if (m.level < 2) {
            EXPECT_TRUE(m.lastSyncAt) << m.level;
        }
    }
}

TEST_F(SyncGameRace, AChangeWhileTheUploadIsInFlightStaysPending) {
    playTwoLevels();
    holdUploads = true;
    QCoro::Task<> run = startRun([&] { return server.heldCount() == 1; });
    // Same instant as the snapshot: even a change within the same millisecond stays pending.
    zelvar::runTask(game->startNextLevel(*game->map()));
    click(0, 0);
    holdUploads = false;
    const RecordedRequest sent = server.requests().back();
    ASSERT_TRUE(server.release(acceptUpload(sent)));
    finish(run);

    const Battlefront b = stored();
    EXPECT_EQ(b.latestLevel, 2);
    ASSERT_TRUE(b.lastSyncAt) << "the upload itself succeeded";
    EXPECT_TRUE(pending(b)) << "the new level was not in the upload";
    // What went out is recorded as synced. The parsed body is held by a name: a range-for over a
    // member of a temporary reads it after the temporary is gone.
    const Json sentBody = Json::parse(sent.body.toStdString());
    for (const auto& m : sentBody["maps"])
        EXPECT_TRUE(database->getMap(QString::fromStdString(m["uuid"]))->lastSyncAt);

    // The next run uploads the battlefront again, with its new level.
    clock.advance(1s);
    click(15, 29);  // level 2 won: its map goes too
    QCoro::Task<> next = sync->performSync();
    finish(next);
    const auto sentAll = uploads();
    ASSERT_EQ(sentAll.size(), 2u);
    EXPECT_EQ(sentAll[1]["battlefront"]["latestLevel"], 2);
    EXPECT_FALSE(pending(stored()));
}

TEST_F(SyncGameRace, ABattlefrontRepairedWhileTheGameGoesOnMovesTheGameAlong) {
    playTwoLevels();
    const QString oldUuid = game->battlefront()->uuid;
    holdUploads = true;
    QCoro::Task<> run = startRun([&] { return server.heldCount() == 1; });
    // The game moves on while the upload waits: the next level is prepared under the old UUID.
    zelvar::runTask(game->startNextLevel(*game->map()));
    holdUploads = false;
    ASSERT_TRUE(server.release(
        ScriptedReply::json(400, QByteArray("{\"message\":\"战线UUID冲突: ") + oldUuid.toUtf8() + "\"}")));
    ASSERT_TRUE(spinUntil([&] { return log.contains(kPrefix + QStringLiteral("UUID冲突已处理，重新准备上传数据并重试")); }));
    const QString newUuid = game->battlefront()->uuid;
    EXPECT_NE(newUuid, oldUuid) << "the game heard of the repair";
    scheduler.advance(10s);  // the retry
    finish(run);

    // The game plays on under the new UUID; nothing is saved under the old one.
    click(0, 0);
    click(15, 29);
    EXPECT_FALSE(database->getBattlefront(oldUuid));
    EXPECT_TRUE(database->getMapsByBattlefrontUuid(oldUuid).empty());
    const Battlefront b = *database->getBattlefront(newUuid);
    EXPECT_EQ(b.latestLevel, 2);
    EXPECT_TRUE(b.isCompleted);
    EXPECT_TRUE(b.lastSyncAt);
    const auto maps = database->getMapsByBattlefrontUuid(newUuid);
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(game->map()->battlefrontUuid, newUuid);
    int battlefronts = 0;
    for (const Battlefront& each : database->getNotReplayBattlefronts(true))
        battlefronts += each.name == QStringLiteral("Race");
    EXPECT_EQ(battlefronts, 1) << "one battlefront, not two halves";
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["battlefront"]["uuid"], newUuid.toStdString());
}

TEST_F(SyncGameRace, AMapRepairedWhileTheGameHoldsItLeavesNothingUnderTheOldUuid) {
    playTwoLevels();
    const MapData won = *game->map();  // level 1, the map the game holds
    holdUploads = true;
    QCoro::Task<> run = startRun([&] { return server.heldCount() == 1; });
    holdUploads = false;
    ASSERT_TRUE(server.release(
        ScriptedReply::json(400, QByteArray("{\"message\":\"地图UUID冲突: ") + won.uuid.toUtf8() + "\"}")));
    ASSERT_TRUE(spinUntil([&] { return log.contains(kPrefix + QStringLiteral("UUID冲突已处理，重新准备上传数据并重试")); }));
    const QString moved = game->map()->uuid;
    EXPECT_NE(moved, won.uuid);
    scheduler.advance(10s);
    finish(run);

    // The screen still holds the copy it showed: the next level follows the map's new UUID.
    zelvar::runTask(game->startNextLevel(won));
    click(0, 0);
    EXPECT_EQ(game->map()->previousMapUuid, moved);
    EXPECT_FALSE(database->getMap(won.uuid));
    EXPECT_TRUE(database->getRecordsByMapUuid(won.uuid).empty());
    EXPECT_FALSE(database->getRecordsByMapUuid(moved).empty());
    EXPECT_EQ(game->state().currentRecord()->mapUuid(), game->map()->uuid);
}

}  // namespace
