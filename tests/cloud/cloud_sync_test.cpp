// BattlefrontsSyncService against the loopback server, with a manual scheduler and clock:
// debounce, the pull, selection and preparation within the size limit, the retry schedule,
// the three conflict repairs and the recording of what the web service accepted.
#include <gtest/gtest.h>

#include "cloud/api/exceptions/api_exception.h"
#include "cloud/api/impl/auth_service_impl.h"
#include "cloud/api/impl/battlefront_service_impl.h"
#include "cloud/api/impl/sync_info_service_impl.h"
#include "cloud/api/ssl_config.h"
#include "cloud/battlefronts_sync_service.h"
#include "support/async_test.h"
#include "support/https_test_server.h"
#include "support/upload_replies.h"
#include "support/memory_database.h"
#include "support/memory_secure_storage.h"

using namespace zelvar;
using namespace zelvar::test;

namespace {

// Prepended to each expected line that the service itself logs. Checks without it target text in
// the middle of a line, such as the status code, or lines that do not start this way.
const QString kPrefix = QStringLiteral("BattlefrontsSyncService: ");

// Runs the real service over HTTPS to a server in this process while time stands still. Progress
// therefore has two sources: spinUntil() lets network traffic happen, and scheduler.advance()
// fires timers and moves the clock. A test that uses only one of them hangs at the first wait or
// the first reply. Tests fill the database directly, start a run, then compare the bodies the
// server recorded, the log and the stored sync times.
class SyncTest : public ::testing::Test {
protected:
    // Once for the suite: the test authority has to be known before a client can accept the
    // loopback server's certificate.
    static void SetUpTestSuite() { runTask(SslConfig::initialize(TestPki::instance().caFile)); }

    void SetUp() override {
        // Scheduler and clock are reached through process-wide pointers, so what is set here is
        // also seen by a second service that a test creates with make().
        setCurrentScheduler(&scheduler);
        setCurrentClock(&clock);
        storage->values[QStringLiteral("api_auth_token")] = QStringLiteral("tok");
        // The handler looks at the fixture's members when a request arrives, so a test may still
        // change syncItems or uploadReplies after SetUp().
        server.setHandler([this](const RecordedRequest& r) { return route(r); });
        sync = make(server.baseUrl());
        sync->setOnSyncComplete([this] { ++completions; });
    }
    void TearDown() override {
        // The service goes first, while the scheduler and clock it uses are still installed. The
        // pointers are then cleared because both objects die with the fixture.
        sync.reset();
        setCurrentScheduler(nullptr);
        setCurrentClock(nullptr);
    }

    // Both API services share one auth object, and the same MemoryDatabase fills both storage
    // arguments, so all writes land where the tests look. The address is a parameter so that a
    // test can aim a second service at a port nobody serves.
    std::shared_ptr<BattlefrontsSyncService> make(const QString& base) {
        const ApiSettings settings{base, Milliseconds(10000)};
        auto auth = std::make_shared<AuthServiceImpl>(storage);
        return std::make_shared<BattlefrontsSyncService>(
            auth, std::make_shared<BattlefrontServiceImpl>(auth, realTimeClient(), settings),
            std::make_shared<SyncInfoServiceImpl>(auth, realTimeClient(), settings), database, database);
    }

    // Sync info: whatever the test put in syncItems. Uploads: the queued replies, else
    // acceptance of everything sent.
    ScriptedReply route(const RecordedRequest& r) {
        if (r.target == "/battlefronts/syncinfo") {
            Json body = Json::object();
            // Inserted without a check, which lets a test send something other than a list and
            // make the pull fail.
            body["data"] = Json::object({{"items", syncItems}});
            return ScriptedReply::json(200, QByteArray::fromStdString(body.dump()));
        }
        if (r.target == "/battlefront") {
            // One queued reply is used up per upload, in order. Three queued errors therefore mean
            // three failures followed by an accepted fourth attempt.
            if (!uploadReplies.empty()) {
                ScriptedReply reply = uploadReplies.front();
                uploadReplies.pop_front();
                return reply;
            }
            return acceptUpload(r);
        }
        return ScriptedReply::json(404, "{}");
    }

    std::vector<Json> uploads() const { return uploadsTo(server); }

    // Fires the debounce timer and runs until the run ends, moving time through its waits.
    void runSync() {
        sync->scheduleSync();
        scheduler.advance(Milliseconds(500));
        finish();
    }
    // Drives a started run to its end. Each round waits until the run is over or has a timer
    // pending; a timer pending during a run is one of its own pauses, so time jumps exactly to it.
    // The clock thus ends at the moment of the last wait, which the exact sync time checks rely
    // on.
    void finish() {
        for (int guard = 0; guard < 50; ++guard) {
            // A failed ASSERT leaves only this helper, not the calling test, whose later checks
            // still run.
            ASSERT_TRUE(spinUntil([&] { return !sync->isSyncing() || scheduler.pendingCount() > 0; }));
            if (!sync->isSyncing()) break;
            scheduler.advance(scheduler.nextDueIn());
        }
        // The completion callback is queued rather than called directly; this delivers it without
        // moving the clock.
        scheduler.runDue();
    }

    // Minutes on a scale that ends before the test starts.
    DateTime at(int minutes) const { return start - Duration(std::chrono::minutes(100 - minutes)); }

    // Stores the battlefront and returns a copy. A test that changes the copy must insert it
    // again. It counts as changed since its last sync when syncedAt is missing or lies before
    // updatedAt: 10 with 5 is pending, 10 with 15 is not.
    Battlefront battlefront(const QString& uuid, int latestLevel, int updatedAt,
                            std::optional<int> syncedAt = std::nullopt, bool completed = false) {
        Battlefront b;
        b.uuid = uuid;
        b.name = QStringLiteral("Front ") + uuid;
        b.createdAt = at(0);
        // A larger number is a later change: 10 is 90 minutes before the start, 30 is 70 minutes
        // before it. Uploads go from the largest number down.
        b.lastUpdated = at(updatedAt);
        b.latestLevel = latestLevel;
        b.isCompleted = completed;
        if (syncedAt) b.lastSyncAt = at(*syncedAt);
        database->battlefronts.insert_or_assign(uuid, b);
        return b;
    }
    // By default a finished map that was never uploaded. Its times keep their natural order:
    // created at 1, completed at 2, synced at 3.
    MapData map(const QString& uuid, const QString& bf, int level, bool completed = true, bool synced = false,
                std::optional<QString> previous = std::nullopt) {
        MapData m;
        m.uuid = uuid;
        m.bitmapBase64 = QStringLiteral("gAAA");
        m.mineCount = 81 + level;
        m.createdAt = at(1);
        m.level = level;
        m.battlefrontUuid = bf;
        m.previousMapUuid = previous;
        if (completed) m.completedAt = at(2);
        if (synced) m.lastSyncAt = at(3);
        database->maps.insert_or_assign(uuid, m);
        return m;
    }
    // The record is always finished; what varies is whether it was won, whether it was already
    // synced, and how many actions it has. The action count drives both the 1000-action rule and
    // the upload size.
    GameRecord record(const QString& uuid, const QString& mapUuid, bool win = true, int actions = 10,
                      bool synced = false) {
        GameRecord::Init i;
        i.uuid = uuid;
        i.mapUuid = mapUuid;
        i.startTime = at(1);
        i.endTime = at(2);
        i.isCompleted = true;
        i.isWin = win;
        for (int s = 1; s <= actions; ++s) i.actions.push_back(GameAction{.s = s, .x = 1, .y = 1, .a = 0, .t = 100});
        if (synced) i.lastSyncAt = at(3);
        GameRecord r(i);
        database->records.insert_or_assign(uuid, r);
        return r;
    }
    // Keeps the order of the list, so comparing the result checks the upload order as well as the
    // selection.
    static std::vector<std::string> uuidsOf(const Json& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e["uuid"]);
        return out;
    }

    // Must stay above start and scheduler: members are initialised in declaration order, and both
    // of those read or point to the clock.
    ManualClock clock;
    // Taken once, so the times made by at() stay fixed while a test moves the clock.
    DateTime start = clock.now();
    ManualScheduler scheduler{&clock};
    LogCapture log;
    HttpsTestServer server;
    std::shared_ptr<MemorySecureStorage> storage = std::make_shared<MemorySecureStorage>();
    std::shared_ptr<MemoryDatabase> database = std::make_shared<MemoryDatabase>();
    std::shared_ptr<BattlefrontsSyncService> sync;
    Json syncItems = Json::array();
    std::deque<ScriptedReply> uploadReplies;
    int completions = 0;
};

// The second request comes at 300 ms and restarts the half second, so the run is due at 800 ms
// instead of 500 ms.
TEST_F(SyncTest, RequestsWithinHalfASecondAreOneRunAndNoTokenSkipsEverything) {
    battlefront(QStringLiteral("a"), 2, 10, 5);
    sync->scheduleSync();
    scheduler.advance(Milliseconds(300));
    sync->scheduleSync();
    scheduler.advance(Milliseconds(300));
    // At 600 ms the first request's delay would have run out; silence here proves that the timer
    // was restarted. The next 200 ms reach 800 ms.
    EXPECT_TRUE(server.requests().empty());
    scheduler.advance(Milliseconds(200));
    finish();
    EXPECT_EQ(server.requests().size(), 1u);  // the pull; nothing is complete enough to upload
    EXPECT_EQ(server.requests()[0].target, "/battlefronts/syncinfo");

    // The battlefront is still pending, since it changed at 10 and was synced at 5. Only the
    // missing token can keep this run from contacting the server, and it stops even the pull.
    storage->values.clear();
    server.clearRequests();
    runSync();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("无认证token，跳过同步")));
}

TEST_F(SyncTest, AnUploadRunTakesTheNewestFirstAndRecordsWhatWasAccepted) {
    // "old": completed level 0 map with a won record, a lost record, a 1001-action win and a
    // 1000-action win; its level-2 map is the one being played and stays home.
    battlefront(QStringLiteral("old"), 2, 20);
    map(QStringLiteral("old-m0"), QStringLiteral("old"), 0);
    record(QStringLiteral("old-r-win"), QStringLiteral("old-m0"));
    record(QStringLiteral("old-r-lost"), QStringLiteral("old-m0"), false);
    record(QStringLiteral("old-r-1001"), QStringLiteral("old-m0"), true, 1001);
    record(QStringLiteral("old-r-1000"), QStringLiteral("old-m0"), true, 1000);
    // A synced map is not sent again, yet its records are still examined, so old-r-new travels
    // without its map.
    map(QStringLiteral("old-m1"), QStringLiteral("old"), 1, true, true);  // uploaded before, with a new record
    record(QStringLiteral("old-r-new"), QStringLiteral("old-m1"));
    record(QStringLiteral("old-r-synced"), QStringLiteral("old-m1"), true, 10, true);
    // Finished and with a won record, but its level equals the battlefront's latest level and the
    // battlefront is not completed, so it counts as the map in play.
    map(QStringLiteral("old-m2"), QStringLiteral("old"), 2);
    record(QStringLiteral("old-r-current"), QStringLiteral("old-m2"));
    // "new": changed later, so it goes first.
    battlefront(QStringLiteral("new"), 1, 30, std::nullopt, true);
    // Also at the latest level, but this battlefront is completed, so no map is in play any more
    // and this one goes out.
    map(QStringLiteral("new-m1"), QStringLiteral("new"), 1);
    // Not uploaded: level 0 not won yet, synced since its last change, a replay.
    battlefront(QStringLiteral("zero"), 0, 40);
    map(QStringLiteral("zero-m0"), QStringLiteral("zero"), 0, false);
    battlefront(QStringLiteral("synced"), 3, 10, 15);
    // battlefront() has already stored its own copy, so the changed origin only takes effect
    // through the insert below.
    Battlefront replay = battlefront(QStringLiteral("replay"), 3, 50);
    replay.origin = BattlefrontOrigin::replay;
    database->battlefronts.insert_or_assign(replay.uuid, replay);

    sync->scheduleSync();
    scheduler.advance(Milliseconds(500));
    // Stops between the two uploads on purpose: finish() would run through the pause that is
    // checked next.
    ASSERT_TRUE(spinUntil([&] { return log.contains(kPrefix + QStringLiteral("战线 new 同步成功")); }));
    scheduler.runDue();  // the completion callback, after the next frame
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(scheduler.nextDueIn(), Milliseconds(1000));  // a second between two uploads
    finish();

    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["battlefront"]["uuid"], "new");
    EXPECT_EQ(sent[1]["battlefront"]["uuid"], "old");
    EXPECT_EQ(uuidsOf(sent[1]["maps"]), (std::vector<std::string>{"old-m0"}));
    // Records are grouped by map, those of old-m0 before those of old-m1. Within old-m0 the
    // 1000-action record precedes old-r-win although it was inserted later. Left out are the lost,
    // the 1001-action and the synced record, and the one of the map in play.
    EXPECT_EQ(uuidsOf(sent[1]["records"]), (std::vector<std::string>{"old-r-1000", "old-r-win", "old-r-new"}));
    EXPECT_EQ(sent[1]["isPartial"], false);
    EXPECT_FALSE(sent[1]["maps"][0].contains("battlefrontUuid"));
    EXPECT_EQ(sent[1]["records"][0]["actions"].size(), 1000u);

    const DateTime now = clock.now();
    EXPECT_EQ(database->battlefronts.at(QStringLiteral("old")).lastSyncAt, now);
    // "new" was accepted before the one-second pause and "old" after it, so their sync times
    // differ by exactly that second.
    EXPECT_EQ(database->battlefronts.at(QStringLiteral("new")).lastSyncAt, now - Duration(std::chrono::seconds(1)));
    EXPECT_EQ(database->maps.at(QStringLiteral("old-m0")).lastSyncAt, now);
    EXPECT_EQ(database->records.at(QStringLiteral("old-r-new")).lastSyncAt(), now);
    EXPECT_FALSE(database->maps.at(QStringLiteral("old-m2")).lastSyncAt);
    EXPECT_FALSE(database->records.at(QStringLiteral("old-r-lost")).lastSyncAt());
    // The 1001-action record never goes out and is marked a year ahead.
    const auto skipped = database->records.at(QStringLiteral("old-r-1001")).lastSyncAt();
    ASSERT_TRUE(skipped);
    // The last term is zero, because the manual clock has not moved since now was read. The mark
    // must be exactly 365 days ahead, counted from the moment "old" was prepared, which is after
    // the pause.
    EXPECT_EQ(*skipped - now, Duration(std::chrono::hours(24 * 365)) - (now - clock.now()));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("记录 old-r-1001 动作数超过1000 (1001)，跳过同步")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("发现 2 条未同步战线")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 new 同步成功")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 old 同步成功")));
    // The callback comes per uploaded battlefront, not per run: 1 after "new", 2 after "old".
    EXPECT_EQ(completions, 2);

    // Everything is synced now.
    server.clearRequests();
    log.lines.clear();
    // old-m2 and old-r-lost still have no sync time, but that does not make a battlefront pending.
    // Its own sync time against its last change decides, and "old" now has a fresh one.
    runSync();
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("没有需要同步的战线")));
}

// Winning the first level leaves the battlefront at level 0 until the next level starts; the
// win is uploaded all the same (the result dialog's replay link waits for it).
TEST_F(SyncTest, AWonFirstLevelIsUploadedBeforeTheNextLevelStarts) {
    battlefront(QStringLiteral("first"), 0, 40);
    // Level 0 is the exception to the rule for the map in play: its level equals the latest level
    // and the battlefront is not completed, yet a finished level 0 map is sent. With the map
    // unfinished, as for "zero" above, the battlefront is not even selected.
    map(QStringLiteral("first-m0"), QStringLiteral("first"), 0);
    record(QStringLiteral("first-r"), QStringLiteral("first-m0"));
    runSync();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["battlefront"]["uuid"], "first");
    EXPECT_EQ(uuidsOf(sent[0]["maps"]), (std::vector<std::string>{"first-m0"}));
    EXPECT_EQ(uuidsOf(sent[0]["records"]), (std::vector<std::string>{"first-r"}));
    EXPECT_TRUE(database->records.at(QStringLiteral("first-r")).lastSyncAt());
}

// All four battlefronts pass the selection and then turn out to have nothing to send, each for a
// different reason. That is not a failure: the run goes on to the next one, whereas a failed
// upload ends it.
TEST_F(SyncTest, PreparationSaysWhyABattlefrontHasNothingToSend) {
    battlefront(QStringLiteral("no-maps"), 2, 10);
    map(QStringLiteral("nm-0"), QStringLiteral("no-maps"), 0, false);
    battlefront(QStringLiteral("current-only"), 1, 11);
    map(QStringLiteral("co-1"), QStringLiteral("current-only"), 1);
    // Changed at 12 after a sync at 5, so it is selected, but its map and record are both synced
    // and no data is left to send.
    battlefront(QStringLiteral("renamed"), 1, 12, 5, true);
    map(QStringLiteral("rn-1"), QStringLiteral("renamed"), 1, true, true);
    record(QStringLiteral("rn-r"), QStringLiteral("rn-1"), true, 5, true);
    battlefront(QStringLiteral("huge"), 1, 13, std::nullopt, true);
    MapData big = map(QStringLiteral("hg-1"), QStringLiteral("huge"), 1);
    // 1,100,000 characters are more than 1 MB (1,048,576 bytes) before anything else is counted,
    // so not even the first map fits.
    big.bitmapBase64 = QString(1100000, QLatin1Char('A'));
    database->maps.insert_or_assign(big.uuid, big);

    runSync();
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 no-maps 没有已完成地图")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 current-only 无新数据需要上传")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 renamed 无新数据需要上传")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 huge 数据大小超过1MB，已收集 0 个地图")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 huge 无新数据需要上传")));
    // Nothing was sent, so no sync time may be set; otherwise the map would look uploaded.
    EXPECT_FALSE(database->battlefronts.at(QStringLiteral("huge")).lastSyncAt);
}

// Maps m0 and m1 fit, r1-big does not. That ends the records of m1, so r1-small is left out too,
// but the service still moves on to m2, whose r2 fits. The order by uuid matters here: r1-big has
// to come before r1-small.
TEST_F(SyncTest, AnUploadPastTheLimitIsPartialAndTheNextMapIsStillConsidered) {
    battlefront(QStringLiteral("b"), 3, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b"), 1);
    // 1000 actions is the largest count that is still uploaded, so only the size limit can hold
    // this record back.
    record(QStringLiteral("r1-big"), QStringLiteral("m1"), true, 1000);
    record(QStringLiteral("r1-small"), QStringLiteral("m1"), true, 3);
    map(QStringLiteral("m2"), QStringLiteral("b"), 2, true, true);
    record(QStringLiteral("r2"), QStringLiteral("m2"));
    // Push the running size close to the limit with a large map of level 0.
    MapData filler = map(QStringLiteral("m0"), QStringLiteral("b"), 0);
    // Leaves about 28,000 bytes up to 1,048,576: too little for a record of 1000 actions, enough
    // for m1 and a record of 10.
    filler.bitmapBase64 = QString(1020000, QLatin1Char('A'));
    database->maps.insert_or_assign(filler.uuid, filler);

    // The web service holds its reply, then accepts everything that was sent.
    uploadReplies.push_back(ScriptedReply::held());
    sync->scheduleSync();
    scheduler.advance(Milliseconds(500));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    // The reply is built from the request that really arrived, so it names exactly what was sent,
    // and the missing sync time below comes from the partial upload alone.
    ASSERT_TRUE(server.release(acceptUpload(server.requests().back())));
    finish();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["isPartial"], true);
    EXPECT_EQ(uuidsOf(sent[0]["maps"]), (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(uuidsOf(sent[0]["records"]), (std::vector<std::string>{"r2"}));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 b 数据大小超过1MB，已收集 0 个记录")));
    EXPECT_FALSE(database->records.at(QStringLiteral("r1-big")).lastSyncAt());
    EXPECT_TRUE(database->maps.at(QStringLiteral("m1")).lastSyncAt);
    // Something was left out, so the battlefront stays pending: the next run sends the rest.
    EXPECT_FALSE(database->battlefronts.at(QStringLiteral("b")).lastSyncAt);

    server.clearRequests();
    runSync();
    const auto rest = uploads();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["isPartial"], false);
    // Both maps and r2 were marked by the first run. Without the filler the two records of m1 fit
    // together, so this upload is complete and the battlefront gets its sync time.
    EXPECT_TRUE(rest[0]["maps"].empty());
    EXPECT_EQ(uuidsOf(rest[0]["records"]), (std::vector<std::string>{"r1-big", "r1-small"}));
    EXPECT_EQ(database->battlefronts.at(QStringLiteral("b")).lastSyncAt, clock.now());
}

// Only what the reply names is marked as synced. The battlefront is marked once nothing sent is
// missing from the reply; here r1 is missing although the status is 200.
TEST_F(SyncTest, AReplyThatDoesNotNameEverythingSentLeavesTheBattlefrontPending) {
    battlefront(QStringLiteral("b"), 1, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b"), 1);
    record(QStringLiteral("r1"), QStringLiteral("m1"));
    uploadReplies.push_back(
        ScriptedReply::json(200, R"({"data":{"battlefrontUuid":"b","mapUuids":["m1"],"recordUuids":[]}})"));
    runSync();
    EXPECT_TRUE(database->maps.at(QStringLiteral("m1")).lastSyncAt);
    EXPECT_FALSE(database->records.at(QStringLiteral("r1")).lastSyncAt());
    EXPECT_FALSE(database->battlefronts.at(QStringLiteral("b")).lastSyncAt);

    server.clearRequests();
    runSync();  // the record goes again, and everything is stored now
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 1u);
    // The map was marked after the first reply, so this time the record goes alone.
    EXPECT_EQ(uuidsOf(sent[0]["records"]), std::vector<std::string>{"r1"});
    EXPECT_TRUE(database->battlefronts.at(QStringLiteral("b")).lastSyncAt);
}

// The waits grow by a factor of five: 10, 50 and 250 seconds. After them comes a fourth and last
// attempt, which the default reply accepts.
TEST_F(SyncTest, ServerErrorsAreRetriedAfterTenFiftyAndTwoHundredFiftySeconds) {
    battlefront(QStringLiteral("b"), 1, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b"), 1);
    for (int i = 0; i < 3; ++i) uploadReplies.push_back(ScriptedReply::json(503, R"({"message":"busy"})"));

    sync->scheduleSync();
    scheduler.advance(Milliseconds(500));
    const long waits[] = {10000, 50000, 250000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Both conditions are needed: the request may have been recorded while its error reply is
        // still on the way and the retry timer not yet set.
        ASSERT_TRUE(spinUntil([&] { return uploads().size() == std::size_t(i + 1) && scheduler.pendingCount() == 1; }));
        EXPECT_EQ(scheduler.nextDueIn(), Milliseconds(waits[i]));
        // A run asked for meanwhile is skipped, not queued.
        sync->scheduleSync();
        scheduler.advance(Milliseconds(500));
        EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("同步已在进行中，跳过")));
        // The skipped request used up 500 ms of the wait, so this covers the remainder, 9500 ms in
        // the first round.
        scheduler.advance(scheduler.nextDueIn());
    }
    finish();
    EXPECT_EQ(uploads().size(), 4u);
    EXPECT_TRUE(
        log.contains(kPrefix + QStringLiteral("上传尝试0失败 (ApiException): 服务暂时不可用，请稍后重试 (状态码: 503)")));
    EXPECT_EQ(log.count(kPrefix + QStringLiteral("服务端错误，继续重试")), 3);
    EXPECT_TRUE(database->battlefronts.at(QStringLiteral("b")).lastSyncAt);
}

// The first attempt and three retries make four; after that the run gives up, and battlefronts
// further down the list are not tried. Errors outside the 5xx range, and a missing connection, end
// the run at the first attempt.
TEST_F(SyncTest, FourServerErrorsOrAnyOtherFailureStopTheRun) {
    battlefront(QStringLiteral("b"), 1, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b"), 1);
    battlefront(QStringLiteral("older"), 1, 5, std::nullopt, true);
    map(QStringLiteral("o1"), QStringLiteral("older"), 1);
    for (int i = 0; i < 4; ++i) uploadReplies.push_back(ScriptedReply::json(500, "{}"));
    runSync();
    EXPECT_EQ(uploads().size(), 4u);  // "older" waits for the next run
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 b 同步失败，停止后续同步")));
    // Four failed attempts leave a single stack trace, not one each.
    EXPECT_EQ(log.startingWith(QStringLiteral("Stack trace: ")).size(), 1);

    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* line;
    } cases[] = {{"not found", ScriptedReply::json(404, "{}"), "其他错误，停止重试"},
                 {"refused", ScriptedReply::json(400, R"({"message":"字段错误"})"), "请求格式错误，停止重试"}};
    // Both battlefronts are still pending and "b" is the newer, so it receives the queued reply.
    // "older" would be accepted by default, so a single upload proves that the run stopped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        log.lines.clear();
        uploadReplies.push_back(c.reply);
        runSync();
        EXPECT_EQ(uploads().size(), 1u);
        EXPECT_TRUE(log.contains(kPrefix + QString::fromUtf8(c.line)));
    }
    // No connection at all: status 0 stops at once too.
    HttpsTestServer closed;
    const QString unreachable = closed.baseUrl();
    // The base address ends in the port, so cutting at the last colon keeps scheme and host, and
    // ":1" replaces the port. The new service shares the fixture's database, token storage and
    // scheduler.
    auto elsewhere = make(unreachable.left(unreachable.lastIndexOf(QLatin1Char(':'))) + QStringLiteral(":1"));
    log.lines.clear();
    elsewhere->scheduleSync();
    scheduler.advance(Milliseconds(500));
    // finish() watches the fixture's own service, so this one has to be waited for separately.
    ASSERT_TRUE(spinUntil([&] { return !elsewhere->isSyncing(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("(状态码: 0)")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("其他错误，停止重试")));
    // An empty scheduler shows that no retry wait was started.
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// The repair looks up the map named in the message, gives it a new uuid and changes everything
// that refers to it: its records and the next map's link back. The upload is then prepared again,
// since the first body still carries the old uuid.
TEST_F(SyncTest, AMapConflictGivesTheMapANewUuidAndTheRetryCarriesIt) {
    battlefront(QStringLiteral("b"), 2, 10, std::nullopt, true);
    map(QStringLiteral("0a1b"), QStringLiteral("b"), 1);
    record(QStringLiteral("r1"), QStringLiteral("0a1b"));
    // Refers to the conflicting map as its predecessor, the link that would point nowhere if only
    // the map itself were renamed.
    map(QStringLiteral("m2"), QStringLiteral("b"), 2, true, false, QStringLiteral("0a1b"));
    uploadReplies.push_back(ScriptedReply::json(400, R"({"message":"上传失败: 地图UUID冲突: 0a1b"})"));

    runSync();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(uuidsOf(sent[0]["maps"]), (std::vector<std::string>{"0a1b", "m2"}));
    EXPECT_FALSE(database->maps.count(QStringLiteral("0a1b")));
    // The new uuid is not known in advance, so neither is its place in the list; the level tells
    // the two maps apart.
    const MapData moved = database->getMapsByBattlefrontUuid(QStringLiteral("b")).at(0).level == 1
                              ? database->getMapsByBattlefrontUuid(QStringLiteral("b")).at(0)
                              : database->getMapsByBattlefrontUuid(QStringLiteral("b")).at(1);
    EXPECT_EQ(moved.level, 1);
    EXPECT_NE(moved.uuid, QStringLiteral("0a1b"));
    EXPECT_EQ(database->records.at(QStringLiteral("r1")).mapUuid(), moved.uuid);
    EXPECT_EQ(database->maps.at(QStringLiteral("m2")).previousMapUuid, moved.uuid);
    for (const auto& m : sent[1]["maps"]) EXPECT_NE(m["uuid"], "0a1b");
    EXPECT_EQ(sent[1]["records"][0]["mapUuid"], moved.uuid.toStdString());
    // The sync time is found under the new uuid, so the retry's reply was matched against the data
    // prepared after the repair.
    EXPECT_TRUE(database->maps.at(moved.uuid).lastSyncAt);
    EXPECT_TRUE(log.contains(
        kPrefix +
        QStringLiteral(
            "上传尝试0失败 (UuidConflictException): 上传失败: 地图UUID冲突: 0a1b (冲突类型: map, UUID: 0a1b)")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("地图UUID已更新为: ") + moved.uuid));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("UUID冲突已处理，重新准备上传数据并重试")));
}

TEST_F(SyncTest, ARecordConflictGivesTheRecordANewUuid) {
    battlefront(QStringLiteral("b"), 1, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b"), 1);
    record(QStringLiteral("abc-1"), QStringLiteral("m1"));
    uploadReplies.push_back(ScriptedReply::json(400, R"({"message":"游戏记录UUID冲突: abc-1"})"));
    runSync();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(database->records.count(QStringLiteral("abc-1")));
    // Exactly one record remains: it was renamed, not copied beside the old one.
    ASSERT_EQ(database->records.size(), 1u);
    const GameRecord renamed = database->records.begin()->second;
    EXPECT_EQ(uuidsOf(sent[1]["records"]), std::vector<std::string>{renamed.uuid().toStdString()});
    // The sync time is that of the data prepared again after the repair, before the retry's
    // 10-second wait.
    EXPECT_EQ(renamed.lastSyncAt(), clock.now() - Duration(std::chrono::seconds(10)));
    EXPECT_EQ(renamed.actions().size(), 10u);
}

TEST_F(SyncTest, ABattlefrontConflictMovesTheBattlefrontAndItsMaps) {
    battlefront(QStringLiteral("b-old"), 1, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b-old"), 1);
    // The uuid in the message is deliberately not that of the battlefront. For this kind of
    // conflict the battlefront being uploaded is moved, whatever the message names; maps and
    // records are looked up by the named uuid.
    uploadReplies.push_back(ScriptedReply::json(400, R"({"message":"战线UUID冲突: ffff"})"));
    runSync();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(database->battlefronts.count(QStringLiteral("b-old")));
    ASSERT_EQ(database->battlefronts.size(), 1u);
    const Battlefront moved = database->battlefronts.begin()->second;
    EXPECT_EQ(sent[1]["battlefront"]["uuid"], moved.uuid.toStdString());
    EXPECT_EQ(moved.name, QStringLiteral("Front b-old"));
    // The map keeps its own uuid; only its reference to the battlefront changes.
    EXPECT_EQ(database->maps.at(QStringLiteral("m1")).battlefrontUuid, moved.uuid);
    // The time is taken when the data is prepared, before the 10-second wait. A change made during
    // the wait would be later than this sync time and keep the battlefront pending.
    EXPECT_EQ(moved.lastSyncAt, clock.now() - Duration(std::chrono::seconds(10)));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线UUID冲突，为战线生成新UUID: ") + moved.uuid +
                        QStringLiteral(" (原UUID: b-old)")));
}

// The message has no colon before the uuid, so the conflict is recognised as one of a map but no
// map can be found for it. Without a repair a retry would meet the same conflict, so the run stops
// after one upload.
TEST_F(SyncTest, AConflictWithoutAReadableUuidStopsWithoutChangingAnything) {
    battlefront(QStringLiteral("b"), 1, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b"), 1);
    uploadReplies.push_back(ScriptedReply::json(400, R"({"message":"地图UUID冲突 m1"})"));
    // Read after the test's own inserts, so the comparison at the end covers only what the run
    // writes.
    const auto before = database->writes;
    runSync();
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("找不到冲突的地图: ")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("处理UUID冲突失败，停止重试")));
    EXPECT_EQ(database->writes, before);
    EXPECT_TRUE(database->maps.count(QStringLiteral("m1")));
}

// Two rules are checked. The remote level only rises, for local and downloaded battlefronts alike:
// unset becomes 7, and 6 stays 6 when 3 arrives. Name and description follow the server only for
// those of remote origin.
TEST_F(SyncTest, ThePullRaisesRemoteLevelsAndFollowsTheNamesOfDownloadedBattlefronts) {
    battlefront(QStringLiteral("mine"), 2, 10, 10, true);
    Battlefront taken = battlefront(QStringLiteral("taken"), 4, 5, 5, true);
    taken.origin = BattlefrontOrigin::remote;
    taken.remoteLatestLevel = 6;
    taken.description = QStringLiteral("old words");
    database->battlefronts.insert_or_assign(taken.uuid, taken);
    // The items carry no description, which is why the downloaded battlefront loses its "old
    // words" below.
    auto item = [](const char* uuid, const char* name, int level) {
        Json j = Json::object(
            {{"uuid", uuid}, {"name", name}, {"latestLevel", level}, {"lastSyncAt", "2025-01-01T00:00:00.000"}});
        return j;
    };
    syncItems =
        Json::array({item("mine", "Renamed by the server", 7), item("taken", "New name", 3), item("ghost", "G", 1)});

    runSync();
    const Battlefront mine = database->battlefronts.at(QStringLiteral("mine"));
    EXPECT_EQ(mine.remoteLatestLevel, 7);
    EXPECT_EQ(mine.name, QStringLiteral("Front mine"));  // local battlefronts keep their name
    const Battlefront remote = database->battlefronts.at(QStringLiteral("taken"));
    EXPECT_EQ(remote.remoteLatestLevel, 6);  // a lower level changes nothing
    EXPECT_EQ(remote.name, QStringLiteral("New name"));
    EXPECT_FALSE(remote.description);
    const Json sent = Json::parse(server.requests().at(0).body.toStdString());
    EXPECT_EQ(sent["battlefrontUuids"], Json::array({"taken", "mine"}));  // oldest change first
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("Front mine remoteLatestLevel 更新: 0 -> 7")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 taken 名称/描述已更新")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("找不到本地战线 ghost，跳过更新")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("成功更新 3 条战线的云端信息")));
    EXPECT_TRUE(log.contains(QStringLiteral("获取战线同步信息成功，数据量: 3")));
    // Neither battlefront has a map to upload, so this one completion comes from the pull.
    EXPECT_EQ(completions, 1);

    log.lines.clear();
    // The same items arrive again and change nothing; the unknown "ghost" does not count as a
    // change either.
    runSync();
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("所有战线已是最新，无需更新")));
}

TEST_F(SyncTest, AFailedPullIsLoggedAndTheUploadGoesOn) {
    battlefront(QStringLiteral("synced-before"), 1, 10, 5, true);
    map(QStringLiteral("m1"), QStringLiteral("synced-before"), 1);
    // A string in place of the list makes reading the reply fail although the status is 200. The
    // pull only refreshes remote details, so its failure must not hold back local data.
    syncItems = "not a list";
    runSync();
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("下载并更新战线信息失败: ApiException: 网络请求失败: TypeError")));
    EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(SyncTest, AFailureToRecordTheUploadStillCountsAsSuccess) {
    battlefront(QStringLiteral("b"), 1, 10, std::nullopt, true);
    map(QStringLiteral("m1"), QStringLiteral("b"), 1);
    battlefront(QStringLiteral("a"), 1, 5, std::nullopt, true);
    map(QStringLiteral("a1"), QStringLiteral("a"), 1);
    sync->scheduleSync();
    scheduler.advance(Milliseconds(500));
    // Switched on once the run has started and before finish() lets the replies in, so the writes
    // that fail are those recording accepted uploads.
    database->failWrites = true;
    finish();
    // "a" is uploaded after "b": the server has the data, so a failed local write does not stop
    // the run as a failed upload would.
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("更新本地最后同步时间失败: StateError: disk full")));
    EXPECT_TRUE(log.contains(kPrefix + QStringLiteral("战线 b 同步成功")));
}

// Despite its name the call starts no run itself: it cleans the database and then leaves the usual
// half-second timer pending.
TEST_F(SyncTest, SyncImmediatelyCleansTheDatabaseFirst) {
    runTask(sync->syncImmediately());
    EXPECT_EQ(database->cleanups, 1);
    EXPECT_EQ(scheduler.nextDueIn(), Milliseconds(500));
}

}  // namespace
