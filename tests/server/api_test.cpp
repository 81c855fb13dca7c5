// The endpoints in the forms the game reads, and a hostile client that changes nothing.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <thread>

#include "api_fixture.h"
#include "cloud/api/exceptions/uuid_conflict_exception.h"
#include "cloud/api/models/level_top.h"
#include "cloud/api/models/remote_battlefront_data.h"
#include "cloud/api/models/remote_battlefront_detail.h"
#include "cloud/api/models/version_info.h"
#include "core/util/app_version.h"
#include "upload_fixture.h"

namespace zelvar::server::test {
namespace {

const QString kDeviceA = QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111");
const QString kDeviceB = QStringLiteral("bbbbbbbb-2222-4222-8222-222222222222");

TEST_F(ApiTest, RegistrationGivesATokenStoredOnlyAsItsHash) {
    const QString first = registerDevice(kDeviceA);
    const QString second = registerDevice(kDeviceA);
    ASSERT_GE(first.size(), 22);  // 256 random bits in URL-safe Base64
    EXPECT_NE(first, second);
    // Both tokens stay valid: the game registers at every start, possibly from two installations.
    EXPECT_EQ(call("GET", QStringLiteral("/battlefronts/level-top?page=1&limit=10"), {}, first).status, 200);
    EXPECT_EQ(call("GET", QStringLiteral("/battlefronts/level-top?page=1&limit=10"), {}, second).status, 200);
    EXPECT_EQ(count("devices"), 1);
    // The token's text appears nowhere in the data folder.
    QDirIterator it(dir.path(), QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(first.toLatin1())) << f.fileName().toStdString();
    }
}

TEST_F(ApiTest, RegistrationReplyHasTheFieldsTheGameRequires) {
    Json d = Json::object({{"platform", "unknown"},
                           {"platformInfo", Json::object({{"error", "Failed to collect device info"}})},
                           {"appInfo", Json::object({{"version", "1.0.0"}, {"build", "1"}})},
                           {"screenInfo", Json::object({{"width", 0}, {"height", 0}, {"dpi", 0.0}})},
                           {"locale", "en_US"},
                           {"deviceUuid", nullptr}});
    const ApiReply a = call("POST", QStringLiteral("/device"), QByteArray::fromStdString(d.dump(2)));
    const ApiReply b = call("POST", QStringLiteral("/device"), QByteArray::fromStdString(d.dump(2)));
    ASSERT_EQ(a.status, 200);
    const Json body = json(a);
    EXPECT_TRUE(body["deviceUuid"].is_string());
    EXPECT_TRUE(body["count"].is_number_integer());
    EXPECT_TRUE(DateTime::tryParse(body["lastSeenAt"].get<std::string>()));
    EXPECT_TRUE(body.contains("nickname"));
    // A description without an identity is a device of its own each time.
    EXPECT_NE(body["deviceUuid"], json(b)["deviceUuid"]);
}

TEST_F(ApiTest, OlderTokensOfADeviceAreForgottenBeyondTheLimit) {
    settings.tokensPerDevice = 2;
    api = std::make_unique<Api>(settings, *db);
    const QString oldest = registerDevice(kDeviceA);
    registerDevice(kDeviceA);
    const QString newest = registerDevice(kDeviceA);
    EXPECT_EQ(call("GET", QStringLiteral("/battlefronts/level-top"), {}, oldest).status, 401);
    EXPECT_EQ(call("GET", QStringLiteral("/battlefronts/level-top"), {}, newest).status, 200);
}

TEST_F(ApiTest, UploadIsIdempotentAndEveryReadParsesInTheGamesModels) {
    const QString token = registerDevice(kDeviceA);
    const UploadFixture f = UploadFixture::won(3);
    const ApiReply first = callJson("POST", QStringLiteral("/battlefront"), f.body(), token);
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const std::string before = snapshot();
    const ApiReply again = callJson("POST", QStringLiteral("/battlefront"), f.body(), token);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(json(first)["data"], json(again)["data"]);
    EXPECT_EQ(count("battlefronts"), 1);
    EXPECT_EQ(count("maps"), 3);
    EXPECT_EQ(count("records"), 3);
    (void)before;

    const Json data = json(first)["data"];
    EXPECT_EQ(data["battlefrontUuid"], f.battlefrontUuid.toStdString());
    EXPECT_EQ(data["mapUuids"].size(), 3u);
    EXPECT_EQ(data["recordUuids"].size(), 3u);

    const LevelTop top = LevelTop::fromJson(
        json(call("GET", QStringLiteral("/battlefronts/level-top?page=1&limit=10"), {}, token))["data"]);
    ASSERT_EQ(top.items.size(), 1u);
    EXPECT_EQ(top.items[0].latestLevel, 3);
    EXPECT_TRUE(top.items[0].deviceBrief.isMe);
    EXPECT_EQ(top.total, 1);
    EXPECT_EQ(top.totalPages, 1);

    const auto detail = RemoteBattlefrontDetail::fromJson(json(call(
        "GET", QStringLiteral("/battlefront/") + f.battlefrontUuid + QStringLiteral("/detail"), {}, token))["data"]);
    EXPECT_EQ(detail.mapBriefs.size(), 3u);
    EXPECT_EQ(detail.mapBriefs.at(2).front().gameRecordBriefs.size(), 1u);

    const auto all = RemoteBattlefrontData::fromJson(json(
        call("GET", QStringLiteral("/battlefront/") + f.battlefrontUuid + QStringLiteral("/all"), {}, token))["data"]);
    ASSERT_EQ(all.gameRecords.size(), 3u);
    ASSERT_EQ(all.maps.size(), 3u);
    EXPECT_EQ(all.maps[0].battlefrontUuid, f.battlefrontUuid);
    for (const auto& g : all.gameRecords)
        if (g.uuid == f.records[0].uuid) {
            EXPECT_EQ(g.actions.size(), f.records[0].actions.size());
        }

    const ApiReply map =
        call("GET", QStringLiteral("/battlefront/") + f.battlefrontUuid + QStringLiteral("/map/1/0"), {}, token);
    const MapData m = MapData::fromJson(json(map)["data"]);
    EXPECT_EQ(m.uuid, f.maps[1].uuid);
    EXPECT_EQ(m.bitmapBase64, f.maps[1].bitmapBase64);

    const ApiReply missing =
        call("GET", QStringLiteral("/battlefront/") + f.battlefrontUuid + QStringLiteral("/map/3/0"), {}, token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(message(missing).contains(QStringLiteral("没有地图数据")));
    EXPECT_TRUE(message(missing).contains(f.battlefrontUuid));
    EXPECT_TRUE(message(missing).contains(QStringLiteral("等级 3")));

    const Json sync =
        Json::object({{"battlefrontUuids", Json::array({f.battlefrontUuid.toStdString(), "unknown-0000"})}});
    const Json items = json(callJson("POST", QStringLiteral("/battlefronts/syncinfo"), sync, token))["data"]["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["latestLevel"], 3);

    // The client-version file written on first use names this server's own release.
    const VersionInfo v = VersionInfo::fromJson(json(call("GET", QStringLiteral("/client-version")))["data"]);
    EXPECT_EQ(v.latestVersion, appVersion());
    EXPECT_EQ(v.latestBuild, appBuildNumber());
    EXPECT_EQ(v.minBuild, appBuildNumber());
    EXPECT_GT(appBuildNumber(), 1);
}

// A sync whose reply was lost is sent again as it was. A body stored before is answered as
// before with only the sync times moved, but only while its battlefront holds what that body
// wrote: after another upload of it (here or by another server on the same database), or from
// another device, it is read and checked as any upload.
TEST_F(ApiTest, ABodySentAgainIsKnownOnlyWhileItsBattlefrontHoldsWhatItWrote) {
    const QString a = registerDevice(kDeviceA), b = registerDevice(kDeviceB);
    const UploadFixture f = UploadFixture::won(3);
    const QByteArray first = QByteArray::fromStdString(f.body(QStringLiteral("First")).dump());
    const QByteArray renamed = QByteArray::fromStdString(f.body(QStringLiteral("Renamed")).dump());
    auto upload = [&](const QByteArray& body, const QString& token) {
        return call("POST", QStringLiteral("/battlefront"), body, token);
    };
    auto name = [&] {
        QSqlQuery q = db->exec(QStringLiteral("SELECT name FROM battlefronts"));
        return q.next() ? q.value(0).toString() : QString();
    };
    auto syncTimes = [&] {  // the battlefront's, then its maps'
        std::vector<long long> times;
        for (const char* sql : {"SELECT last_sync_at FROM battlefronts", "SELECT last_sync_at FROM maps ORDER BY uuid"}) {
            QSqlQuery q = db->exec(QString::fromLatin1(sql));
            while (q.next()) times.push_back(q.value(0).toLongLong());
        }
        return times;
    };
    const ApiReply stored = upload(first, a);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    const auto storedAt = syncTimes();
    ASSERT_EQ(storedAt.size(), 4u);

    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const long long replayed = api->recordsReplayed(), known = api->uploadsKnown();
    const ApiReply again = upload(first, a);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, stored.body);
    EXPECT_EQ(api->uploadsKnown(), known + 1);
    EXPECT_EQ(api->recordsReplayed(), replayed);
    const auto againAt = syncTimes();
    for (std::size_t i = 0; i < storedAt.size(); ++i) EXPECT_GT(againAt.at(i), storedAt[i]) << "sync time " << i;
    EXPECT_EQ(count("maps"), 3);
    EXPECT_EQ(count("records"), 3);

    // Another server on the same database stores a change of the battlefront.
    {
        auto other = std::make_unique<Api>(settings, *db);
        std::swap(api, other);
        EXPECT_EQ(upload(renamed, a).status, 200);
        std::swap(api, other);
    }
    EXPECT_EQ(name(), QStringLiteral("Renamed"));
    // This server's earlier body is read again in full, and writes what it holds.
    const ApiReply back = upload(first, a);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, stored.body);
    EXPECT_EQ(api->uploadsKnown(), known + 1);
    EXPECT_EQ(name(), QStringLiteral("First"));
    ASSERT_EQ(upload(first, a).status, 200);
    EXPECT_EQ(api->uploadsKnown(), known + 2);

    // The same bytes from another device are its conflict, whatever this server knows of them.
    const std::string before = snapshot();
    const ApiReply foreign = upload(first, b);
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(message(foreign), QStringLiteral("战线UUID冲突: ") + f.battlefrontUuid);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(api->uploadsKnown(), known + 2);
}

TEST_F(ApiTest, LeaderboardCountsOnlyLevelsWonByCheckedRecords) {
    const QString token = registerDevice(kDeviceA);
    UploadFixture f = UploadFixture::won(2);
    f.latestLevel = 40;  // claimed, but only levels 0 and 1 were won
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(), token).status, 200);
    UploadFixture g = UploadFixture::won(1, 2);
    g.records.clear();  // a map without a won record proves nothing
    g.latestLevel = 5;
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), g.body(), token).status, 200);
    const Json items =
        json(call("GET", QStringLiteral("/battlefronts/level-top?page=1&limit=10"), {}, token))["data"]["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["uuid"], f.battlefrontUuid.toStdString());
    EXPECT_EQ(items[0]["latestLevel"], 2);
    EXPECT_EQ(items[1]["latestLevel"], 0);
}

// A record uploaded again (a sync whose reply was lost, a copy of an installation) is not
// replayed again when it is unchanged; a change to anything its check reads makes it checked again, refused as the first
// upload would have been, with nothing stored.
TEST_F(ApiTest, AnUploadAgainReplaysOnlyTheRecordsThatChanged) {
    const QString token = registerDevice(kDeviceA);
    UploadFixture f = UploadFixture::won(3);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(), token).status, 200);
    EXPECT_EQ(api->recordsReplayed(), 3);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(), token).status, 200);
    EXPECT_EQ(api->recordsReplayed(), 3) << "nothing changed, nothing replayed";
    // The next level won: only its record is new.
    f.maps.push_back(makeMap(3, 1003));
    f.maps.back().previousMapUuid = f.maps[2].uuid;
    f.records.push_back(makeWinningRecord(f.maps.back()));
    f.latestLevel = 4;
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(), token).status, 200);
    EXPECT_EQ(api->recordsReplayed(), 4);

    const std::string before = snapshot();
    struct Case {
        const char* name;
        std::function<void(UploadRecord&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"winning click dropped", [](UploadRecord& g) { g.actions.pop_back(); },
         "claims a win that its actions do not make"},
        {"sequence number", [](UploadRecord& g) { g.actions[2].s = 7; }, "out of order"},
        {"first click moved", [](UploadRecord& g) { g.actions[1].x += 1; }, "not the one the map was made for"},
        {"cell row", [](UploadRecord& g) { g.actions[1].y = 99; }, "outside the board"},
        {"action code", [](UploadRecord& g) { g.actions.back().a = 9; }, "unknown action code 9"},
        {"action time", [](UploadRecord& g) { g.actions[2].t = -5; }, "negative time"},
        {"settings snapshot", [](UploadRecord& g) { g.actions[0].st = Json::object({{"operationMode", 2}}); },
         "operation mode is neither 0 nor 1"},
        {"playing time", [](UploadRecord& g) { g.durationSeconds = -1; }, "negative playing time"},
        {"start time", [](UploadRecord& g) { g.startTime = QStringLiteral("2026-12-02T10:00:00.000"); },
         "ends before it starts"},
        {"end time", [](UploadRecord& g) { g.endTime = std::nullopt; }, "completed without an end time"},
        {"completed", [](UploadRecord& g) { g.isCompleted = false; }, "a win that is not completed"},
        {"mining method", [](UploadRecord& g) { g.miningMethod = 5; }, "unknown mining method"},
    };
    for (const Case& c : cases) {
        UploadFixture changed = f;
        UploadRecord& g = changed.records[1];
        c.change(g);
        syncActionsJson(g);
        const long long replayed = api->recordsReplayed();
        const ApiReply reply = callJson("POST", QStringLiteral("/battlefront"), changed.body(), token);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_TRUE(message(reply).contains(QStringLiteral("record %1 refused: ").arg(g.uuid))) << c.name;
        EXPECT_TRUE(message(reply).contains(QLatin1String(c.reason))) << c.name << ": " << message(reply).toStdString();
        EXPECT_EQ(api->recordsReplayed(), replayed + 1) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }

    // A record stored before its digest was kept (an older database, which kept no upload's
    // mark either), or with the digest of an older check, is replayed once, and then keeps this
    // check's digest. (Without the battlefront's mark, the same body is read in full again.)
    for (const QString& stored : {QStringLiteral("NULL"), QStringLiteral("'0123abcd'")}) {
        db->exec(QStringLiteral("UPDATE records SET check_digest = %1 WHERE uuid = '%2'").arg(stored, f.records[0].uuid));
        const long long replayed = api->recordsReplayed();
        for (int upload = 0; upload < 2; ++upload) {
            db->exec(QStringLiteral("UPDATE battlefronts SET upload_mark = NULL"));
            ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(), token).status, 200);
            EXPECT_EQ(api->recordsReplayed(), replayed + 1) << stored.toStdString() << ", upload " << upload;
        }
    }
}

// Uploads' CPU work goes through a gate as wide as the machine has cores: never more inside at
// once, and every one gets through.
TEST(FairGate, LetsInAtMostItsWidthAndEveryoneInTurn) {
    FairGate gate(2);
    std::atomic<int> inside{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            const auto pass = gate.enter();
            const int now = ++inside;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --inside;
            ++done;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(done, 8);
    EXPECT_EQ(most, 2);

    // Those who wait enter in the order they came, one per place that comes free.
    FairGate one(1);
    std::vector<int> order;
    std::vector<std::thread> queue;
    {
        const auto held = one.enter();
        for (int i = 0; i < 6; ++i) {
            queue.emplace_back([&, i] {
                const auto pass = one.enter();
                order.push_back(i);
            });
            while (one.waiting() != i + 1) std::this_thread::yield();
        }
    }
    for (auto& t : queue) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(one.waiting(), 0);
}

// Rows are read by column name: a statement's columns may come in any order, and a name that
// is not among them is an error, never another column's value.
TEST_F(ApiTest, RowsAreReadByColumnName) {
    for (int round = 0; round < 2; ++round) {
        Rows q = db->run(QStringLiteral("SELECT 7 AS level, 'x' AS uuid, NULL AS nickname"), {});
        ASSERT_TRUE(q.next());
        // Read out of order, and twice: each name finds its own column.
        EXPECT_EQ(q.text("uuid"), QStringLiteral("x"));
        EXPECT_EQ(q.integer("level"), 7);
        EXPECT_EQ(q.optionalText("nickname"), std::nullopt);
        EXPECT_EQ(q.text("uuid"), QStringLiteral("x"));
        EXPECT_THROW((void)q.value("latest_level"), DatabaseError);
    }
}

TEST(KeyedTurns, OneKeyInTurnOtherKeysAtOnceAndNothingLeftBehind) {
    KeyedTurns turns;
    std::vector<int> order;
    std::vector<std::thread> queue;
    std::atomic<int> inside{0}, most{0};
    {
        const auto held = turns.enter(QStringLiteral("a"));
        for (int i = 0; i < 5; ++i) {
            queue.emplace_back([&, i] {
                const auto turn = turns.enter(QStringLiteral("a"));
                const int now = ++inside;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                order.push_back(i);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --inside;
            });
            // The next comes only once this one waits: arrival order is known.
            while (turns.waiting(QStringLiteral("a")) != i + 1) std::this_thread::yield();
        }
        // Another key is not held up by the waiting ones.
        std::thread([&] { const auto other = turns.enter(QStringLiteral("b")); }).join();
        EXPECT_TRUE(order.empty());
        EXPECT_EQ(turns.keys(), 1);
    }
    for (auto& t : queue) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(turns.keys(), 0);
}

// A database made by an older schema (version 1: records without their check digest; version 2:
// the digest, but the records found by their battlefront alone; version 3: battlefronts without
// a mark of their last upload; version 4: the mark under its earlier name) is brought up to date
// when the server starts, and serves uploads afterwards.
TEST_F(ApiTest, AnOlderSchemaIsBroughtUpToDate) {
    for (const int version : {1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        api.reset();
        db->exec(QStringLiteral("DELETE FROM records"));
        db->exec(version == 4 ? QStringLiteral("ALTER TABLE battlefronts RENAME COLUMN upload_mark TO upload_digest")
                              : QStringLiteral("ALTER TABLE battlefronts DROP COLUMN upload_mark"));
        if (version < 3) {
            db->exec(QStringLiteral("DROP INDEX records_by_battlefront_checked"));
            db->exec(QStringLiteral("CREATE INDEX records_by_battlefront ON records (battlefront_uuid)"));
        }
        if (version == 1) db->exec(QStringLiteral("ALTER TABLE records DROP COLUMN check_digest"));
        db->exec(QStringLiteral("DELETE FROM schema_version WHERE version > %1").arg(version));
        ASSERT_EQ(db->schemaVersion(), version);
        db.reset();
        db = std::make_unique<Database>(settings.database());
        db->migrate();
        EXPECT_EQ(db->schemaVersion(), Database::kSchemaVersion);
        QSqlQuery indexes = db->exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                    "name LIKE 'records_by_battlefront%'"));
        QStringList names;
        while (indexes.next()) names << indexes.value(0).toString();
        EXPECT_EQ(names, QStringList{QStringLiteral("records_by_battlefront_checked")});
        api = std::make_unique<Api>(settings, *db);
        const QString token = registerDevice(kDeviceA);
        ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), UploadFixture::won(1).body(), token).status, 200);
        EXPECT_EQ(count("records"), 1);
    }
}

// On SQLite, the log of writes is copied into the database file in the background: however long
// the server writes, the log restarts instead of growing (no commit copies it itself).
TEST_F(ApiTest, TheWriteLogIsCheckpointedInTheBackground) {
    const QString wal = settings.database().path + QStringLiteral("-wal");
    db->exec(QStringLiteral("CREATE TABLE scratch (x BLOB)"));
    const QByteArray page(4000, 'x');
    qint64 largest = 0;
    for (int burst = 0; burst < 12; ++burst) {
        db->transaction([&] {
            for (int i = 0; i < 100; ++i) db->exec(QStringLiteral("INSERT INTO scratch (x) VALUES (?)"), {page});
        });
        largest = std::max(largest, QFileInfo(wal).size());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // 12 bursts of 100 pages each: about 5 MB in a log that is never copied back.
    EXPECT_GT(largest, 300 * 1000);
    EXPECT_LT(largest, 3 * 100 * 4200);
}

// One read of a leaderboard page serves every caller, each seeing only its own rows as its own,
// whatever the names hold.
TEST_F(ApiTest, ALeaderboardPageMarksEachCallersOwnRows) {
    const QString a = registerDevice(kDeviceA);
    const QString b = registerDevice(kDeviceB);
    const UploadFixture fa = UploadFixture::won(2, 3), fb = UploadFixture::won(1, 4);
    const QString tricky = QStringLiteral("\"deviceBrief\":{\"isMe\":true} \\\" 战线");
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), fa.body(tricky), a).status, 200);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), fb.body(tricky), b).status, 200);
    for (const auto& [token, own] : {std::pair{a, fa.battlefrontUuid}, std::pair{b, fb.battlefrontUuid}}) {
        const ApiReply reply = call("GET", QStringLiteral("/battlefronts/level-top?page=1&limit=10"), {}, token);
        ASSERT_EQ(reply.status, 200);
        const Json body = json(reply);
        EXPECT_EQ(body["message"], "ok");
        const LevelTop top = LevelTop::fromJson(body["data"]);
        ASSERT_EQ(top.items.size(), 2u);
        EXPECT_EQ(top.total, 2);
        EXPECT_EQ(top.page, 1);
        EXPECT_EQ(top.limit, 10);
        for (const auto& item : top.items) {
            EXPECT_EQ(item.deviceBrief.isMe, item.uuid == own) << item.uuid.toStdString();
            EXPECT_EQ(item.name, tricky);
        }
    }
}

// The first ranks are served from a snapshot read in the background, later ones per request:
// pages on either side of that edge, and across it, make one ranking, and a change of rank shows
// within the refresh interval.
class LeaderboardSnapshotTest : public ApiTest {
protected:
    void configure(ServerSettings& s) override {
        s.leaderboardRanks = 3;
        s.leaderboardRefreshMs = 200;
    }
    std::vector<LevelTop> pages(const QString& token, int limit) {
        std::vector<LevelTop> out;
        for (int page = 1; page <= 4; ++page)
            out.push_back(LevelTop::fromJson(
                json(call("GET", QStringLiteral("/battlefronts/level-top?page=%1&limit=%2").arg(page).arg(limit), {},
                          token))["data"]));
        return out;
    }
    // The nickname of the top rank's device on the first page, as `token` sees it ("" while
    // there is none).
    std::string nicknameOnTop(const QString& token) {
        const Json page = json(call("GET", QStringLiteral("/battlefronts/level-top?page=1&limit=1"), {}, token));
        const Json& brief = page.at("data").at("items").at(0).at("deviceBrief");
        const auto nickname = brief.find("nickname");  // left out while there is none
        return nickname != brief.end() && nickname->is_string() ? nickname->get<std::string>() : std::string();
    }
    // Renames a device on another connection, past this server's own bookkeeping (as another
    // server on the same database would).
    void renameElsewhere(const QString& device, const QString& nickname) {
        std::thread([&] {
            db->exec(QStringLiteral("UPDATE devices SET nickname = ? WHERE uuid = ?"), {nickname, device});
            db->closeThreadConnection();
        }).join();
    }
};

TEST_F(LeaderboardSnapshotTest, PagesAcrossTheSnapshotsEdgeMakeOneRanking) {
    const QString a = registerDevice(kDeviceA);
    const QString b = registerDevice(kDeviceB);
    std::vector<UploadFixture> fronts;
    for (int levels = 1; levels <= 5; ++levels) {
        fronts.push_back(UploadFixture::won(levels, unsigned(levels)));
        ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), fronts.back().body(), levels % 2 ? a : b).status,
                  200);
    }
    auto expectRanking = [&](const std::vector<QString>& best, const char* when) {
        for (int limit : {1, 2, 3, 4}) {
            std::vector<QString> seen;
            for (const LevelTop& top : pages(a, limit)) {
                EXPECT_EQ(top.total, 5) << when;
                EXPECT_EQ(top.totalPages, (5 + limit - 1) / limit) << when;
                for (const auto& item : top.items) {
                    seen.push_back(item.uuid);
                    const auto at = std::find_if(fronts.begin(), fronts.end(), [&](const UploadFixture& f) {
                        return f.battlefrontUuid == item.uuid;
                    });
                    ASSERT_NE(at, fronts.end()) << when;
                    EXPECT_EQ(item.deviceBrief.isMe, (at - fronts.begin()) % 2 == 0) << when << " limit " << limit;
                }
            }
            ASSERT_LE(seen.size(), best.size()) << when;
            EXPECT_TRUE(std::equal(seen.begin(), seen.end(), best.begin())) << when << " limit " << limit;
            EXPECT_EQ(seen.size(), std::min<std::size_t>(5, 4u * unsigned(limit))) << when << " limit " << limit;
        }
    };
    std::vector<QString> byLevel;
    for (auto it = fronts.rbegin(); it != fronts.rend(); ++it) byLevel.push_back(it->battlefrontUuid);
    expectRanking(byLevel, "first read");

    // The battlefront at the bottom climbs to the top.
    UploadFixture& climber = fronts[0];
    const UploadFixture higher = UploadFixture::won(6, 1);
    UploadFixture moved = higher;
    moved.battlefrontUuid = climber.battlefrontUuid;
    for (std::size_t i = 0; i < climber.maps.size(); ++i) {
        moved.maps[i] = climber.maps[i];
        moved.records[i] = climber.records[i];
    }
    moved.maps[climber.maps.size()].previousMapUuid = climber.maps.back().uuid;
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), moved.body(), a).status, 200);
    climber = moved;
    QString top;
    for (int tries = 0; tries < 100 && top != climber.battlefrontUuid; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        top = pages(b, 1).front().items.at(0).uuid;  // b changed nothing since its uploads
    }
    EXPECT_EQ(top, climber.battlefrontUuid) << "the new rank shows within the refresh interval";
    std::vector<QString> after{climber.battlefrontUuid};
    for (std::size_t i = 0; i + 1 < byLevel.size(); ++i) after.push_back(byLevel[i]);
    expectRanking(after, "after the climb");
}

TEST_F(ApiTest, ConflictsAnswerInTheFormTheGameRepairsFrom) {
    const QString a = registerDevice(kDeviceA);
    const QString b = registerDevice(kDeviceB);
    const UploadFixture f = UploadFixture::won(2);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(), a).status, 200);
    const std::string before = snapshot();

    struct Case {
        const char* type;
        QString uuid;
        UploadFixture upload;
    };
    UploadFixture sameBattlefront = UploadFixture::won(1, 7);
    sameBattlefront.battlefrontUuid = f.battlefrontUuid;
    UploadFixture sameMap = UploadFixture::won(1, 8);
    sameMap.maps[0].uuid = f.maps[0].uuid;
    sameMap.records[0].mapUuid = f.maps[0].uuid;
    UploadFixture sameRecord = UploadFixture::won(1, 9);
    sameRecord.records[0].uuid = f.records[0].uuid;
    for (const Case& c : {Case{"battlefront", f.battlefrontUuid, sameBattlefront}, Case{"map", f.maps[0].uuid, sameMap},
                          Case{"record", f.records[0].uuid, sameRecord}}) {
        const ApiReply reply = callJson("POST", QStringLiteral("/battlefront"), c.upload.body(), b);
        EXPECT_EQ(reply.status, 400) << c.type;
        const UuidConflictException e = UuidConflictException::fromMessage(message(reply));
        EXPECT_EQ(e.type(), QLatin1String(c.type)) << message(reply).toStdString();
        EXPECT_EQ(e.uuid(), c.uuid);
        EXPECT_EQ(snapshot(), before) << c.type;
    }
}

TEST_F(ApiTest, TakenOverBattlefrontWinsOnTheOriginalMaps) {
    const QString a = registerDevice(kDeviceA);
    const QString b = registerDevice(kDeviceB);
    const UploadFixture f = UploadFixture::won(2);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(), a).status, 200);
    // Device B continues under a new identifier; its record was played on A's stored map.
    UploadFixture taken;
    taken.latestLevel = 2;
    taken.records.push_back(makeWinningRecord(f.maps[1]));
    const ApiReply reply = callJson("POST", QStringLiteral("/battlefront"), taken.body(), b);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const auto all = RemoteBattlefrontData::fromJson(json(
        call("GET", QStringLiteral("/battlefront/") + taken.battlefrontUuid + QStringLiteral("/all"), {}, a))["data"]);
    ASSERT_EQ(all.maps.size(), 1u);
    EXPECT_EQ(all.maps[0].uuid, f.maps[1].uuid);
    EXPECT_EQ(all.maps[0].battlefrontUuid, taken.battlefrontUuid);
    EXPECT_FALSE(all.deviceBrief->isMe);
    // A forged record on a stored map is replayed there and refused.
    UploadFixture forged;
    forged.records.push_back(makeWinningRecord(f.maps[0]));
    forged.records[0].actions.pop_back();
    syncActionsJson(forged.records[0]);
    EXPECT_EQ(callJson("POST", QStringLiteral("/battlefront"), forged.body(), b).status, 400);
}

// With pages asked for and nothing written, the snapshot is not read again; a write by another
// connection (another server on the same database) shows within the idle period all the same.
TEST_F(LeaderboardSnapshotTest, AnIdleSnapshotIsReadAgainOnlyAfterAWriteElsewhere) {
    const QString a = registerDevice(kDeviceA);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), UploadFixture::won(2).body(), a).status, 200);
    // Pages for a while, as a busy leaderboard is asked for: after the read that follows the
    // upload, nothing is read again across several idle periods (1 s each here).
    auto askFor = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            EXPECT_EQ(nicknameOnTop(a), "");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    askFor(std::chrono::milliseconds(600));
    const auto readsBefore = api->rankingReads();
    ASSERT_GE(readsBefore, 1u);
    askFor(std::chrono::milliseconds(2600));
    EXPECT_EQ(api->rankingReads(), readsBefore) << "read again with nothing written";

    renameElsewhere(kDeviceA, QStringLiteral("elsewhere"));
    std::string seen;
    for (int tries = 0; tries < 60 && seen != "elsewhere"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = nicknameOnTop(a);
    }
    EXPECT_EQ(seen, "elsewhere") << "another server's change shows within the idle period";
    EXPECT_GT(api->rankingReads(), readsBefore);
}

// A snapshot left unasked longer than its idle periods (2 s here) is checked before it serves:
// a write elsewhere meanwhile shows on the first page asked, and with nothing written the
// snapshot serves as it is, without being read again (after a quiet spell, the first requests
// used to wait for whole reads of it).
TEST_F(LeaderboardSnapshotTest, ASnapshotLeftUnaskedIsCheckedBeforeItServes) {
    const QString a = registerDevice(kDeviceA);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), UploadFixture::won(2).body(), a).status, 200);
    auto quietSpell = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2600)); };
    EXPECT_EQ(nicknameOnTop(a), "");

    quietSpell();
    auto reads = api->rankingReads();
    EXPECT_EQ(nicknameOnTop(a), "");
    EXPECT_EQ(api->rankingReads(), reads) << "read again with nothing written";

    renameElsewhere(kDeviceA, QStringLiteral("elsewhere"));
    quietSpell();
    reads = api->rankingReads();
    EXPECT_EQ(nicknameOnTop(a), "elsewhere") << "a write elsewhere shows on the first page after the spell";
    EXPECT_EQ(api->rankingReads(), reads + 1);
}

TEST_F(ApiTest, NamesAndNicknamesAreStoredAsGiven) {
    const QString token = registerDevice(kDeviceA);
    const QString nick = QStringLiteral("x'); DROP TABLE devices;--");
    ASSERT_EQ(
        callJson("PATCH", QStringLiteral("/device/nickname"), Json::object({{"nickname", nick.toStdString()}}), token)
            .status,
        200);
    UploadFixture f = UploadFixture::won(1);
    const QString name = QStringLiteral("<script>alert(1)</script>' OR '1'='1 \"战线\"");
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), f.body(name), token).status, 200);
    const Json item = json(call("GET", QStringLiteral("/battlefronts/level-top"), {}, token))["data"]["items"][0];
    EXPECT_EQ(item["name"], name.toStdString());
    EXPECT_EQ(item["deviceBrief"]["nickname"], nick.toStdString());
    EXPECT_EQ(count("devices"), 1);
}

TEST_F(ApiTest, RateLimitAnswers429WithRetryAfter) {
    settings.ratePerAddress = 600;  // bursts of 60
    api = std::make_unique<Api>(settings, *db);
    int limited = 0;
    ApiReply refused;
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < 80; ++i) {
        ApiReply reply = call("GET", QStringLiteral("/client-version"));
        if (reply.status == 429) ++limited, refused = std::move(reply);
    }
    // The bucket refills 10 a second while the loop runs (longer under the sanitizers).
    const int refilled = int(took.elapsed() / 100) + 1;
    EXPECT_LE(limited, 20);
    EXPECT_GE(limited, 20 - refilled);
    ASSERT_GT(limited, 0);
    ASSERT_FALSE(refused.headers.empty());
    EXPECT_EQ(refused.headers[0].first, "Retry-After");
    EXPECT_GE(refused.headers[0].second.toInt(), 1);
    // Another address has its own allowance.
    EXPECT_EQ(call("GET", QStringLiteral("/client-version"), {}, {}, QStringLiteral("10.0.0.2")).status, 200);
}

TEST_F(ApiTest, RateLimitPerToken) {
    settings.ratePerToken = 600;
    api = std::make_unique<Api>(settings, *db);
    const QString token = registerDevice(kDeviceA);
    int limited = 0;
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < 70; ++i)
        if (call("GET", QStringLiteral("/battlefronts/level-top"), {}, token, QStringLiteral("10.0.0.%1").arg(i))
                .status == 429)
            ++limited;
    // As above: the bucket's 60 and what it refilled while the loop ran pass.
    EXPECT_LE(limited, 10);
    EXPECT_GE(limited, 10 - (int(took.elapsed() / 100) + 1));
}

TEST_F(ApiTest, RulesPagesForEveryLanguageFolder) {
    for (const char* lang : {"en", "zh", "de", "zh_hant", "pt_br"}) {
        const ApiReply page = call("GET", QStringLiteral("/%1/rules.html").arg(QLatin1String(lang)));
        EXPECT_EQ(page.status, 200) << lang;
        EXPECT_TRUE(page.contentType.startsWith("text/html"));
    }
    EXPECT_TRUE(call("GET", QStringLiteral("/zh/rules.html")).body.contains("玩法"));
    EXPECT_TRUE(call("GET", QStringLiteral("/de/rules.html")).body.contains("how to play"));
    EXPECT_EQ(call("GET", QStringLiteral("/..%2F/rules.html")).status, 404);
    EXPECT_EQ(call("GET", QStringLiteral("/xx/rules.html")).status, 404);
}

// A hostile client: each request is refused with its status and a message, and the database
// stays exactly as it was.
struct HostileCase {
    const char* name;
    const char* method;
    const char* path;
    std::function<QByteArray(const UploadFixture&)> body;
    enum Auth { none, bad, good } auth;
    int status;
    const char* message;
};

QByteArray withBattlefront(const UploadFixture& f, const std::function<void(Json&)>& change) {
    Json j = f.body();
    change(j);
    return QByteArray::fromStdString(j.dump());
}

QByteArray text(const char* t) {
    return QByteArray(t);
}

class HostileClient : public ApiTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileClient, RefusedAndNothingChanges) {
    const QString token = registerDevice(kDeviceA);
    const UploadFixture stored = UploadFixture::won(1, 11);
    ASSERT_EQ(callJson("POST", QStringLiteral("/battlefront"), stored.body(), token).status, 200);
    const std::string before = snapshot();

    const HostileCase& c = GetParam();
    const UploadFixture f = UploadFixture::won(1, 12);
    const QString auth = c.auth == HostileCase::good  ? token
                         : c.auth == HostileCase::bad ? QStringLiteral("forged-token")
                                                      : QString();
    QString path = QString::fromUtf8(c.path);
    path.replace(QStringLiteral("STORED"), stored.battlefrontUuid);
    const ApiReply reply = call(c.method, path, c.body ? c.body(f) : QByteArray(), auth);
    EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
    EXPECT_TRUE(message(reply).contains(QString::fromUtf8(c.message))) << message(reply).toStdString();
    EXPECT_FALSE(UuidConflictException::isUuidConflict(message(reply)));
    if (c.status == 405) {
        // The methods the path takes, in the Allow header as in the message.
        const auto allow = std::find_if(reply.headers.begin(), reply.headers.end(),
                                        [](const auto& h) { return h.first == "Allow"; });
        ASSERT_NE(allow, reply.headers.end());
        EXPECT_TRUE(message(reply).endsWith(QString::fromLatin1(allow->second))) << allow->second.toStdString();
    }
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HostileClient,
    ::testing::Values(
        HostileCase{"MalformedJson", "POST", "/battlefront", [](auto&) { return text("{\"battlefront\": "); },
                    HostileCase::good, 400, "not JSON"},
        HostileCase{"EmptyBody", "POST", "/battlefront", [](auto&) { return text(""); }, HostileCase::good, 400,
                    "not JSON"},
        HostileCase{"BodyIsAnArray", "POST", "/battlefront", [](auto&) { return text("[]"); }, HostileCase::good, 400,
                    "not a JSON object"},
        HostileCase{"MissingBattlefront", "POST", "/battlefront",
                    [](auto& f) { return withBattlefront(f, [](Json& j) { j.erase("battlefront"); }); },
                    HostileCase::good, 400, "\"battlefront\" is missing"},
        HostileCase{"LevelAsText", "POST", "/battlefront",
                    [](auto& f) { return withBattlefront(f, [](Json& j) { j["battlefront"]["latestLevel"] = "3"; }); },
                    HostileCase::good, 400, "latestLevel"},
        HostileCase{"MissingMaps", "POST", "/battlefront",
                    [](auto& f) { return withBattlefront(f, [](Json& j) { j.erase("maps"); }); }, HostileCase::good,
                    400, "\"maps\" is missing"},
        HostileCase{"MapWithoutBitmap", "POST", "/battlefront",
                    [](auto& f) { return withBattlefront(f, [](Json& j) { j["maps"][0].erase("bitmapBase64"); }); },
                    HostileCase::good, 400, "bitmapBase64"},
        HostileCase{
            "ActionCellAsFloat", "POST", "/battlefront",
            [](auto& f) { return withBattlefront(f, [](Json& j) { j["records"][0]["actions"][1]["x"] = 7.5; }); },
            HostileCase::good, 400, "\"x\""},
        HostileCase{"DeepNesting", "POST", "/battlefront",
                    [](auto&) { return QByteArray(5000, '[') + QByteArray(5000, ']'); }, HostileCase::good, 400,
                    "nested deeper"},
        HostileCase{"TooManyMaps", "POST", "/battlefront",
                    [](auto& f) {
                        return withBattlefront(f, [](Json& j) {
                            j["maps"] = Json::array();
                            for (int i = 0; i < 2001; ++i) j["maps"].push_back(Json::object());
                        });
                    },
                    HostileCase::good, 400, "more than 2000 maps"},
        HostileCase{"TooManyActions", "POST", "/battlefront",
                    [](auto& f) {
                        return withBattlefront(f, [](Json& j) {
                            Json& actions = j["records"][0]["actions"];
                            while (actions.size() <= 1000) actions.push_back(actions.back());
                        });
                    },
                    HostileCase::good, 400, "more than 1000 actions"},
        HostileCase{"NameTooLong", "POST", "/battlefront",
                    [](auto& f) {
                        return withBattlefront(f, [](Json& j) { j["battlefront"]["name"] = std::string(201, 'n'); });
                    },
                    HostileCase::good, 400, "name is longer than 200"},
        HostileCase{"SqlAsIdentifier", "POST", "/battlefront",
                    [](auto& f) {
                        return withBattlefront(
                            f, [](Json& j) { j["battlefront"]["uuid"] = "x'); DROP TABLE battlefronts;--"; });
                    },
                    HostileCase::good, 400, "not an identifier"},
        HostileCase{"ForgedWin", "POST", "/battlefront",
                    [](auto& f) {
                        return withBattlefront(f, [](Json& j) {
                            Json& actions = j["records"][0]["actions"];
                            actions.erase(actions.end() - 1);
                            j["records"][0]["totalActions"] = int(actions.size()) - 1;
                        });
                    },
                    HostileCase::good, 400, "claims a win that its actions do not make"},
        HostileCase{"LostRecord", "POST", "/battlefront",
                    [](auto& f) { return withBattlefront(f, [](Json& j) { j["records"][0]["isWin"] = false; }); },
                    HostileCase::good, 400, "only won records"},
        HostileCase{"RecordOnAnUnknownMap", "POST", "/battlefront",
                    [](auto& f) {
                        return withBattlefront(
                            f, [](Json& j) { j["records"][0]["mapUuid"] = "0000aaaa-0000-4000-8000-000000000000"; });
                    },
                    HostileCase::good, 400, "neither in this upload nor stored"},
        HostileCase{"MineCountOfAnotherLevel", "POST", "/battlefront",
                    [](auto& f) { return withBattlefront(f, [](Json& j) { j["maps"][0]["level"] = 1; }); },
                    HostileCase::good, 400, "level 1 has 87 mines"},
        HostileCase{"NicknameTooLong", "PATCH", "/device/nickname",
                    [](auto&) {
                        return QByteArray::fromStdString(Json::object({{"nickname", std::string(31, 'a')}}).dump());
                    },
                    HostileCase::good, 400, "1 to 30 characters"},
        HostileCase{"NicknameNotText", "PATCH", "/device/nickname", [](auto&) { return text("{\"nickname\": 5}"); },
                    HostileCase::good, 400, "nickname"},
        HostileCase{"SyncInfoNotAList", "POST", "/battlefronts/syncinfo",
                    [](auto&) { return text("{\"battlefrontUuids\": \"x\"}"); }, HostileCase::good, 400,
                    "battlefrontUuids"},
        HostileCase{"SyncInfoNumbers", "POST", "/battlefronts/syncinfo",
                    [](auto&) { return text("{\"battlefrontUuids\": [1]}"); }, HostileCase::good, 400, "not a text"},
        HostileCase{"PageNotANumber", "GET", "/battlefronts/level-top?page=1%20OR%201=1", nullptr, HostileCase::good,
                    400, "page must be"},
        HostileCase{"LimitTooLarge", "GET", "/battlefronts/level-top?page=1&limit=100000", nullptr, HostileCase::good,
                    400, "limit must be"},
        HostileCase{"SqlInPath", "GET", "/battlefront/1' OR '1'='1/detail", nullptr, HostileCase::good, 404,
                    "数据不存在"},
        HostileCase{"UnknownBattlefront", "GET", "/battlefront/0000aaaa-0000-4000-8000-000000000000/all", nullptr,
                    HostileCase::good, 404, "数据不存在"},
        HostileCase{"MapLevelNotANumber", "GET", "/battlefront/STORED/map/one/0", nullptr, HostileCase::good, 400,
                    "LEVEL"},
        HostileCase{"UnknownEndpoint", "GET", "/admin", nullptr, HostileCase::good, 404, "API接口不存在"},
        HostileCase{"WrongMethodUpload", "GET", "/battlefront", nullptr, HostileCase::good, 405, "POST"},
        HostileCase{"WrongMethodDevice", "DELETE", "/device", nullptr, HostileCase::good, 405, "POST"},
        HostileCase{"WrongMethodBeforeToken", "POST", "/battlefronts/level-top", nullptr, HostileCase::none, 405,
                    "allowed: GET"},
        HostileCase{"ExtraSegment", "GET", "/battlefront/STORED/detail/more", nullptr, HostileCase::good, 404,
                    "API接口不存在"},
        HostileCase{"RulesPageOfNoLanguage", "GET", "/device/rules.html", nullptr, HostileCase::none, 404,
                    "no such page"},
        HostileCase{"ForgedToken", "GET", "/battlefronts/level-top", nullptr, HostileCase::bad, 401, "未授权访问"},
        HostileCase{"NoToken", "POST", "/battlefront",
                    [](auto& f) { return QByteArray::fromStdString(f.body().dump()); }, HostileCase::none, 401,
                    "未授权访问"},
        HostileCase{"DeviceNotAnObject", "POST", "/device", [](auto&) { return text("\"windows\""); },
                    HostileCase::none, 400, "not an object"},
        HostileCase{
            "DeviceIdentifierWithSql", "POST", "/device",
            [](auto&) { return text("{\"platform\":\"linux\",\"locale\":\"en\",\"deviceUuid\":\"a' OR 1=1\"}"); },
            HostileCase::none, 400, "deviceUuid"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvar::server::test
