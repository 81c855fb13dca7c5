// DatabaseService over a real store in a scratch directory: the queries, the cascading
// deletions, the start-up repairs with their log lines, and the shared view of two services.
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include <functional>

#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "storage/database_service_impl.h"
#include "store/record_codecs.h"
#include "store/store_test_support.h"
#include "support/log_capture.h"

namespace zelvar {
namespace {

using testing::await;

// Times are whole days from one fixed instant, so the expected orders don't depend on the clock.
// day(1, 500) gives 1'700'086'400'500: one day and half a second after the base.
DateTime day(int d, int ms = 0) {
    // The day number is widened before the multiplication: as a 32-bit int the product would
    // overflow from day 25 on (25 * 86'400'000 = 2'160'000'000).
    return DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 + std::int64_t(d) * 86'400'000 + ms);
}

// The name repeats the uuid, and createdAt is day 0 for all of them; updated is a day number for
// lastUpdated, which the list queries sort by.
Battlefront battlefront(const char* uuid, int level = 1, BattlefrontOrigin origin = BattlefrontOrigin::local,
                        bool locked = false, int updated = 0) {
    Battlefront b;
    b.uuid = QString::fromLatin1(uuid);
    b.name = b.uuid;
    b.createdAt = day(0);
    b.lastUpdated = day(updated);
    b.latestLevel = level;
    b.locked = locked;
    b.origin = origin;
    return b;
}

// completedAt stays unset, and the repair tests build on that: a map made here with a won record
// is what initialize() has to repair.
MapData map(const char* uuid, const char* battlefrontUuid, int level = 1, bool locked = false) {
    MapData m;
    m.uuid = QString::fromLatin1(uuid);
    m.battlefrontUuid = QString::fromLatin1(battlefrontUuid);
    m.level = level;
    m.locked = locked;
    m.createdAt = day(0);
    return m;
}

enum class Outcome { playing, won, lost };

// Builds a record in one of three states. A game in play leaves isCompleted, isWin and endTime at
// their defaults and ignores end; a finished one ends at end or, without it, on the day it was
// last modified.
GameRecord record(const char* uuid, const char* mapUuid, int modifiedDay, Outcome outcome = Outcome::lost,
                  bool locked = false, std::optional<DateTime> end = std::nullopt) {
    GameRecord::Init i{.uuid = QString::fromLatin1(uuid), .mapUuid = QString::fromLatin1(mapUuid), .startTime = day(0)};
    if (outcome != Outcome::playing) {
        i.isCompleted = true;
        i.isWin = outcome == Outcome::won;
        i.endTime = end.value_or(day(modifiedDay));
    }
    i.lastModifiedTime = day(modifiedDay);
    i.locked = locked;
    return GameRecord(std::move(i));
}

using testing::LogCapture;

// Each test starts with four empty boxes open and an initialized service over them. Since
// initialize() has already run by then, data seeded by a test is not cleaned or repaired until the
// test calls initialize() again.
class DatabaseServiceTest : public testing::StoreDir {
protected:
    void SetUp() override {
        StoreDir::SetUp();
        store = makeStore();
        // The boxes are opened here, ahead of the service, with a 32-byte key.
        // DataSurvivesReopeningTheEncryptedBoxes opens them a second time and has to pass the same
        // key.
        for (const char* name : {"maps", "records", "settings", "battlefronts"})
            store->openBoxNow(QString::fromLatin1(name), QByteArray(32, 'd'));
        db = std::make_unique<DatabaseServiceImpl>(*store);
        await(db->initialize());
    }
    // Saves through the service and waits for each save before the next, so a query right after
    // seed() sees everything. Battlefronts go first, then their maps, then the records of those
    // maps.
    void seed(const std::vector<Battlefront>& bfs, const std::vector<MapData>& maps,
              const std::vector<GameRecord>& records) {
        for (const auto& b : bfs) await(db->saveBattlefront(b));
        for (const auto& m : maps) await(db->saveMap(m));
        for (const auto& r : records) await(db->saveRecord(r));
    }
    // Works for records, which have a uuid() method, and for battlefronts and maps, which have a
    // uuid field. The choice is made at compile time for the element type, so the branch that
    // would not compile is dropped.
    static QStringList uuids(const auto& items) {
        QStringList out;
        for (const auto& i : items) {
            if constexpr (requires { i.uuid(); })
                out << i.uuid();
            else
                out << i.uuid;
        }
        return out;
    }
    // Reads the keys from the box itself and not through the service, so a deletion test checks
    // what is stored and not what a query chooses to return.
    QStringList recordUuids() const {
        QStringList out;
        store->box(QStringLiteral("records"))->forEach([&](const BoxKey& k, const Value&) { out << k.text(); });
        return out;
    }
    QStringList keysOf(const char* box) const {
        QStringList out;
        store->box(QString::fromLatin1(box))->forEach([&](const BoxKey& k, const Value&) { out << k.text(); });
        return out;
    }

    // The store is declared before the service built on it: members are destroyed in reverse
    // order, so the service goes first.
    std::unique_ptr<Store> store;
    std::unique_ptr<DatabaseServiceImpl> db;
};

TEST_F(DatabaseServiceTest, EveryOperationWaitsForInitialize) {
    // This service stands on the fixture's open boxes, so the errors below come from the skipped
    // initialize() and not from a closed box.
    DatabaseServiceImpl fresh(*store);
    EXPECT_THROW(fresh.getMap(QStringLiteral("x")), StateError);
    EXPECT_THROW(fresh.getNotReplayBattlefronts(true), StateError);
    EXPECT_THROW(fresh.hasContinueGame(), StateError);
    // The asynchronous operations are awaited inside the macro, so the error counts whether it is
    // raised at the call or on waiting for the result.
    EXPECT_THROW(await(fresh.saveMap(map("m", "b"))), StateError);
    EXPECT_THROW(await(fresh.getUserSettings()), StateError);
    EXPECT_THROW(await(fresh.cleanupDatabase()), StateError);
    // EXPECT_THROW can't look at the message, so this one is caught by hand; ADD_FAILURE covers
    // the case that nothing is thrown.
    try {
        fresh.getRecord(QStringLiteral("x"));
        ADD_FAILURE() << "getRecord before initialize() did not fail";
    } catch (const StateError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("尚未初始化"))) << e.message().toStdString();
    }
}

// A won or lost game ends its level: its record and map reach the device right behind it, as
// does every saved battlefront; the saves of a game in play stay in the page cache.
TEST(DatabaseServiceDurability, TheEndOfALevelAndEveryBattlefrontAreFlushedToTheDevice) {
    QTemporaryDir tmp;
    // Lists in synced the files that were flushed to the device. The test needs its own store
    // because the file system is handed over when the store is constructed.
    testing::FaultyFileSystem fs;
    Store store(fs);
    store.setDirectory(tmp.path());
    registerRecordCodecs(store);
    for (const char* name : {"maps", "records", "settings", "battlefronts"})
        store.openBoxNow(QString::fromLatin1(name), QByteArray(32, 'd'));
    DatabaseServiceImpl db(store);
    await(db.initialize());
    const QString maps = QDir(tmp.path()).filePath(QStringLiteral("maps.zbox"));
    const QString records = QDir(tmp.path()).filePath(QStringLiteral("records.zbox"));
    const QString battlefronts = QDir(tmp.path()).filePath(QStringLiteral("battlefronts.zbox"));

    // The cases run in order on one service and build on each other. The map m1 of the first case
    // is still unflushed when the won game comes, so maps and records are both synced; the next
    // lost game finds no new map and syncs records alone, until m2 is saved. Reordering the cases
    // changes the expected lists.
    const struct {
        const char* what;
        std::function<void()> save;
        QStringList synced;
    } cases[] = {
        {"a map", [&] { await(db.saveMap(map("m1", "b1"))); }, {}},
        {"a game in play", [&] { await(db.saveRecord(record("r1", "m1", 1, Outcome::playing))); }, {}},
        {"the settings", [&] { await(db.saveUserSettings(UserSettings{})); }, {}},
        {"a won game", [&] { await(db.saveRecord(record("r1", "m1", 2, Outcome::won))); }, {maps, records}},
        {"a lost game (the map is on the device already)",
         [&] { await(db.saveRecord(record("r2", "m1", 3, Outcome::lost))); },
         {records}},
        {"a lost game after a new map",
         [&] {
             await(db.saveMap(map("m2", "b1")));
             await(db.saveRecord(record("r3", "m2", 4, Outcome::lost)));
         },
         {maps, records}},
        {"a battlefront", [&] { await(db.saveBattlefront(battlefront("b1"))); }, {battlefronts}},
        {"the same battlefront again", [&] { await(db.saveBattlefront(battlefront("b1", 2))); }, {battlefronts}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each case, so the comparison sees the flushes of that case alone. The
        // lists are compared in order too: maps before records.
        fs.synced.clear();
        c.save();
        store.drainNow();  // the flushes follow the saves on the store's worker
        EXPECT_EQ(fs.synced, c.synced);
    }
}

TEST_F(DatabaseServiceTest, SettingsDefaultWithoutWritingThem) {
    EXPECT_EQ(await(db->getUserSettings()), UserSettings{});
    // Reading the defaults must leave no trace: neither an entry in the box nor a byte in its
    // file.
    EXPECT_EQ(store->box(QStringLiteral("settings"))->length(), 0u);
    EXPECT_EQ(store->box(QStringLiteral("settings"))->fileLength(), 0u);
    // copyWith() takes the named fields and keeps the others, so the comparison below also covers
    // fields that were not changed.
    const UserSettings changed = UserSettings{}.copyWith({.boardScale = 1.5, .languageCode = QStringLiteral("zh")});
    await(db->saveUserSettings(changed));
    EXPECT_EQ(await(db->getUserSettings()), changed);
    // The settings are one entry under a fixed key; a further save replaces it instead of adding
    // another.
    EXPECT_EQ(keysOf("settings"), QStringList{QStringLiteral("user_settings")});
}

TEST_F(DatabaseServiceTest, LookupsAndListsFollowKeyOrder) {
    // Maps and records are saved out of key order on purpose. r1 is also newer than r2, so the
    // expected r1, r2 can come from neither the order of saving nor a newest-first sort.
    seed({battlefront("b1"), battlefront("b2")}, {map("m3", "b1"), map("m1", "b1"), map("m2", "b2")},
         {record("r2", "m1", 1), record("r1", "m1", 2), record("r3", "m2", 3)});
    EXPECT_EQ(db->getMap(QStringLiteral("m2"))->battlefrontUuid, QStringLiteral("b2"));
    EXPECT_FALSE(db->getBattlefront(QStringLiteral("nope")));
    EXPECT_EQ(uuids(db->getMapsByBattlefrontUuid(QStringLiteral("b1"))), (QStringList{"m1", "m3"}));
    EXPECT_EQ(uuids(db->getRecordsByMapUuid(QStringLiteral("m1"))), (QStringList{"r1", "r2"}));
    EXPECT_TRUE(db->getRecordsByMapUuid(QStringLiteral("m3")).empty());
}

TEST_F(DatabaseServiceTest, ReplayBattlefrontsAreHiddenAndCountsSplitByLevel) {
    // The two replay battlefronts have the latest update days, 9 and 8, so they would lead the
    // newest-first list if they were not filtered out.
    seed({battlefront("a", 0, BattlefrontOrigin::local, false, 3),
          battlefront("b", -3, BattlefrontOrigin::remote, false, 1),
          battlefront("c", 5, BattlefrontOrigin::local, false, 2),
          battlefront("d", 2, BattlefrontOrigin::replay, false, 9),
          battlefront("e", -1, BattlefrontOrigin::replay, false, 8)},
         {}, {});
    // The argument true means newest first: a (day 3), c (day 2), b (day 1); false gives the
    // reverse.
    EXPECT_EQ(uuids(db->getNotReplayBattlefronts(true)), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(uuids(db->getNotReplayBattlefronts(false)), (QStringList{"b", "c", "a"}));
    // Levels from 0 up count as normal and negative ones as newbie. The replays are left out of
    // both: d would raise the first count to 3 and e the second to 2.
    EXPECT_EQ(await(db->getBattlefrontsCount()), 2);        // a (level 0) and c
    EXPECT_EQ(await(db->getNewbieBattlefrontsCount()), 1);  // b (level -3)
}

TEST_F(DatabaseServiceTest, InitializeRemovesReplayBattlefrontsWithEverythingOfThem) {
    // The replay battlefront, one of its maps and one of its records are locked, and that record
    // is a win. None of this protects them here, unlike in deleteBattlefront(), where a lock does.
    seed({battlefront("keep"), battlefront("rp", 3, BattlefrontOrigin::replay, true)},
         {map("km", "keep"), map("rm1", "rp", 1, true), map("rm2", "rp", 2)},
         {record("kr", "km", 1), record("rr1", "rm1", 2, Outcome::won, true), record("rr2", "rm1", 3),
          record("rr3", "rm2", 4)});
    LogCapture log;
    // The fixture's service ran its initialize() before the replay data existed; the clean-up is
    // set off here by a second service on the same boxes.
    DatabaseServiceImpl second(*store);
    await(second.initialize());
    EXPECT_EQ(keysOf("battlefronts"), QStringList{"keep"});
    EXPECT_EQ(keysOf("maps"), QStringList{"km"});
    EXPECT_EQ(recordUuids(), QStringList{"kr"});
    EXPECT_TRUE(log.lines.contains(QStringLiteral("DatabaseService: 清理了 1 个回放战线, 2 个地图, 3 个游戏记录")));
    // Nothing to clean: no line.
    log.lines.clear();
    // initialize() may be called again on the same service and repeats its start-up work, which
    // other tests use to run a repair on seeded data.
    await(second.initialize());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(DatabaseServiceTest, LatestRecordSkipsReplayBattlefrontsButKeepsOrphans) {
    // r-replay is the newest record of the three, at day 9, so r-new at day 5 is the right answer
    // only if the replay is skipped.
    seed({battlefront("b"), battlefront("rp", 1, BattlefrontOrigin::replay)}, {map("m", "b"), map("rm", "rp")},
         {record("r-old", "m", 1), record("r-new", "m", 5), record("r-replay", "rm", 9)});
    EXPECT_EQ(db->getLatestRecord()->uuid(), QStringLiteral("r-new"));
    EXPECT_EQ(db->getLatestBattlefront()->uuid, QStringLiteral("b"));
    EXPECT_TRUE(db->hasContinueGame());

    // A record whose map is missing stays a candidate, but leads to no battlefront.
    await(db->saveRecord(record("r-orphan", "gone", 7)));
    // The orphan of day 7 beats r-new of day 5. The battlefront is looked up from this one record,
    // with no step back to the next older one that has a battlefront, and so there is nothing to
    // continue.
    EXPECT_EQ(db->getLatestRecord()->uuid(), QStringLiteral("r-orphan"));
    EXPECT_FALSE(db->getLatestBattlefront());
    EXPECT_FALSE(db->hasContinueGame());
}

TEST_F(DatabaseServiceTest, NoRecordsMeansNothingToContinue) {
    // A battlefront with a map but no record: what can be continued is found through the records,
    // so this is not enough.
    seed({battlefront("b")}, {map("m", "b")}, {});
    EXPECT_FALSE(db->getLatestRecord());
    EXPECT_FALSE(db->hasContinueGame());
}

TEST_F(DatabaseServiceTest, RecordOfABattlefrontLevel) {
    const Battlefront b = battlefront("b", 2);
    // Newer records lie in the way on purpose: r1 (day 9) belongs to another level and ro (day 8)
    // to another battlefront. For b at level 2 the choice is between r2a (day 3) and r2b (day 4).
    seed({b, battlefront("other", 2)},
         {map("m1", "b", 1), map("m2a", "b", 2), map("m2b", "b", 2), map("o2", "other", 2)},
         {record("r1", "m1", 9), record("r2a", "m2a", 3), record("r2b", "m2b", 4), record("ro", "o2", 8)});
    EXPECT_EQ(db->getRecordByBattlefront(b)->uuid(), QStringLiteral("r2b"));  // latestLevel 2, newest of both maps
    EXPECT_EQ(db->getRecordByBattlefront(b, 1)->uuid(), QStringLiteral("r1"));
    EXPECT_FALSE(db->getRecordByBattlefront(b, 3));  // no map at level 3, although records exist elsewhere
    await(db->saveMap(map("m4", "b", 4)));
    EXPECT_FALSE(db->getRecordByBattlefront(b, 4));  // a map without records
}

TEST_F(DatabaseServiceTest, DeleteBattlefrontCascade) {
    // The maps of b cover the cases of the cascade: keep-map is locked with an unlocked record,
    // mixed has a locked and an unlocked record, and plain has nothing locked. The battlefront
    // named locked must come through with its map and record.
    seed({battlefront("locked", 1, BattlefrontOrigin::local, true), battlefront("b")},
         {map("lm", "locked"), map("keep-map", "b", 1, true), map("mixed", "b", 2), map("plain", "b", 3)},
         {record("lr", "lm", 1), record("k1", "keep-map", 1), record("x-locked", "mixed", 1, Outcome::lost, true),
          record("x-won", "mixed", 2, Outcome::won), record("p1", "plain", 3), record("p2", "plain", 4, Outcome::won)});

    await(db->deleteBattlefront(QStringLiteral("locked")));  // locked: nothing changes
    // An unknown uuid is no error; the call completes and changes nothing.
    await(db->deleteBattlefront(QStringLiteral("missing")));
    EXPECT_EQ(keysOf("battlefronts"), (QStringList{"b", "locked"}));

    await(db->deleteBattlefront(QStringLiteral("b")));
    EXPECT_EQ(keysOf("battlefronts"), QStringList{"locked"});
    // The locked map keeps its records; an unlocked map keeps only its locked record, and so
    // itself; a map whose records all go, goes.
    EXPECT_EQ(keysOf("maps"), (QStringList{"keep-map", "lm", "mixed"}));
    // x-won is gone although it is a win: in this cascade a record of an unlocked map is kept for
    // its lock, not for its outcome.
    EXPECT_EQ(recordUuids(), (QStringList{"k1", "lr", "x-locked"}));
}

TEST_F(DatabaseServiceTest, DeletingTheRecordsOfAMap) {
    // The map m holds one record of each kind: locked, lost, won and in play. The locked map has
    // an unlocked lost record, which would go if the map's lock were not looked at.
    seed({battlefront("b")}, {map("m", "b"), map("locked-map", "b", 2, true)},
         {record("locked-lost", "m", 1, Outcome::lost, true), record("lost", "m", 2),
          record("won", "m", 3, Outcome::won), record("playing", "m", 4, Outcome::playing),
          record("lm-lost", "locked-map", 5)});

    // The game in play goes along with the lost one: it is neither won nor locked.
    await(db->deleteNonWinNonLockedRecordsForMap(QStringLiteral("m")));
    EXPECT_EQ(recordUuids(), (QStringList{"lm-lost", "locked-lost", "won"}));  // won kept though unlocked
    await(db->deleteNonWinNonLockedRecordsForMap(QStringLiteral("missing")));

    await(db->deleteMapAndRelatedRecords(QStringLiteral("m")));
    EXPECT_TRUE(db->getMap(QStringLiteral("m")));  // records are left, so the map stays
    await(db->deleteMapAndRelatedRecords(QStringLiteral("locked-map")));
    EXPECT_TRUE(db->getRecord(QStringLiteral("lm-lost")));  // a locked map: nothing happens

    // The remaining case: an unlocked map whose sole record can be deleted. The record goes,
    // nothing holds the map any more, and the map follows.
    await(db->saveMap(map("lonely", "b", 3)));
    await(db->saveRecord(record("lonely-lost", "lonely", 6)));
    await(db->deleteMapAndRelatedRecords(QStringLiteral("lonely")));
    EXPECT_FALSE(db->getMap(QStringLiteral("lonely")));
    EXPECT_FALSE(db->getRecord(QStringLiteral("lonely-lost")));
}

TEST_F(DatabaseServiceTest, LevelZeroUnlockedBattlefrontsAreCleanedUp) {
    // The level must be exactly 0: newbie at -15 stays, as does one at level 1. The map zlm is
    // locked but its battlefront is not, so the battlefront goes while the map and its record stay
    // behind.
    seed({battlefront("zero", 0), battlefront("zero-locked", 0, BattlefrontOrigin::local, true), battlefront("one", 1),
          battlefront("newbie", -15)},
         {map("zm", "zero", 0), map("zlm", "zero", 0, true)}, {record("zr", "zm", 1), record("zlr", "zlm", 1)});
    await(db->cleanLevelZeroUnlockedBattlefronts());
    EXPECT_EQ(keysOf("battlefronts"), (QStringList{"newbie", "one", "zero-locked"}));
    EXPECT_EQ(keysOf("maps"), QStringList{"zlm"});
    EXPECT_EQ(recordUuids(), QStringList{"zlr"});
}

// A battlefront whose first level was won is still at level 0 until its next level starts: the
// clean-up keeps it, its maps and every record of them (the lost games beside the win too).
TEST_F(DatabaseServiceTest, TheLevelZeroCleanUpKeepsEveryBattlefrontThatHoldsAWin) {
    // won-on-a-branch has its win on bm2 and just a lost game on bm1, so the win has to be looked
    // for across all maps of a battlefront. given-up has a lost game and one in play, which don't
    // save it.
    seed({battlefront("won", 0), battlefront("given-up", 0), battlefront("won-on-a-branch", 0)},
         {map("wm", "won", 0), map("gm", "given-up", 0), map("bm1", "won-on-a-branch", 0),
          map("bm2", "won-on-a-branch", 0)},
         {record("w-lost", "wm", 1), record("w-win", "wm", 2, Outcome::won), record("g-lost", "gm", 1),
          record("g-playing", "gm", 2, Outcome::playing), record("b-lost", "bm1", 1),
          record("b-win", "bm2", 3, Outcome::won)});
    await(db->cleanLevelZeroUnlockedBattlefronts());
    EXPECT_EQ(keysOf("battlefronts"), (QStringList{"won", "won-on-a-branch"}));
    EXPECT_EQ(keysOf("maps"), (QStringList{"bm1", "bm2", "wm"}));
    EXPECT_EQ(recordUuids(), (QStringList{"b-lost", "b-win", "w-lost", "w-win"}));
}

TEST_F(DatabaseServiceTest, MissingCompletedAtIsRepairedFromTheFirstWin) {
    // The end times differ from the modified times, so the repaired value shows which record and
    // which field it came from: early-win was modified on day 2 and ended at day 1 plus 500 ms,
    // late-win was modified on day 5 and ended on day 4.
    seed({battlefront("b")}, {map("m", "b"), map("done", "b", 2), map("lost-only", "b", 3)},
         {record("late-win", "m", 5, Outcome::won, false, day(4)),
          record("early-win", "m", 2, Outcome::won, false, day(1, 500)), record("loss", "m", 1),
          record("d", "done", 3, Outcome::won), record("l", "lost-only", 3)});
    MapData done = *db->getMap(QStringLiteral("done"));
    // This map already has a completedAt of day 10, later than its win on day 3. The repair must
    // leave it as it is, and so the log counts one map and not two.
    done = done.copyWith({.completedAt = day(10)});
    await(db->saveMap(done));

    LogCapture log;
    await(db->initialize());
    EXPECT_EQ(db->getMap(QStringLiteral("m"))->completedAt, day(1, 500));  // end time of the one modified first
    EXPECT_EQ(db->getMap(QStringLiteral("done"))->completedAt, day(10));
    EXPECT_FALSE(db->getMap(QStringLiteral("lost-only"))->completedAt);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("DatabaseService: 已修复 1 个已完成地图的completedAt字段")});
}

TEST_F(DatabaseServiceTest, ARepairThatFailsIsLoggedAndInitializeGoesOn) {
    testing::FaultyFileSystem fs;
    auto failing = makeStore(fs);
    failing->setDirectory(path(QStringLiteral("other")));
    for (const char* name : {"maps", "records", "settings", "battlefronts"})
        failing->openBoxNow(QString::fromLatin1(name));
    DatabaseServiceImpl service(*failing);
    // The first initialize() runs on empty boxes. The map and the won game saved after it give the
    // second one a completedAt to repair.
    await(service.initialize());
    await(service.saveMap(map("m", "b")));
    await(service.saveRecord(record("w", "m", 1, Outcome::won)));
    // Lets the writes so far reach the disk before the fault is set, so the fault hits the save of
    // the map "other" and not an earlier one.
    failing->drainNow();

    // A write of the maps box fails on the disk after its save returned; the box's next write,
    // the repair, reports it.
    fs.failNextWriteAfter = 0;
    await(service.saveMap(map("other", "b")));
    // Without this wait the failure might not have happened yet when the repair writes to the maps
    // box.
    failing->drainNow();
    LogCapture log;
    // The call must return normally; the error shows in the log alone, and the map m is left
    // without completedAt.
    await(service.initialize());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(
        QStringLiteral("DatabaseService: 修复completedAt时发生错误: StoreError: injected write failure")));
    EXPECT_FALSE(service.getMap(QStringLiteral("m"))->completedAt);
}

TEST_F(DatabaseServiceTest, CleanupForgetsTheSkippedVersion) {
    {
        // Two entries are stored, so the test can tell the removal of one key from the clearing of
        // the whole box.
        auto prefs = store->openBoxNow(QStringLiteral("update_prefs"));
        prefs->putNow(
            {{BoxKey(QStringLiteral("skipped_version")), Value(42)}, {BoxKey(QStringLiteral("other")), Value(1)}});
        // Closed again so that the clean-up has to open the box itself; it must also leave it
        // closed, as checked below.
        prefs->closeNow();
    }
    await(db->saveBattlefront(battlefront("rp", 1, BattlefrontOrigin::replay)));
    LogCapture log;
    await(db->cleanupDatabase());
    EXPECT_TRUE(keysOf("battlefronts").isEmpty());
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("DatabaseService: 清理了 1 个回放战线, 0 个地图, 0 个游戏记录"),
                                      QStringLiteral("DatabaseService: 已清理跳过的自动更新版本记录")}));
    EXPECT_FALSE(store->isBoxOpen(QStringLiteral("update_prefs")));
    auto prefs = store->openBoxNow(QStringLiteral("update_prefs"));
    EXPECT_FALSE(prefs->containsKey(BoxKey(QStringLiteral("skipped_version"))));
    EXPECT_TRUE(prefs->containsKey(BoxKey(QStringLiteral("other"))));
    prefs->closeNow();

    // A failure there is logged and swallowed: another store holds the box's lock.
    auto holder = makeStore();
    holder->openBoxNow(QStringLiteral("update_prefs"));
    log.lines.clear();
    await(db->cleanupDatabase());
    // One line, because the replay battlefront went in the first clean-up. Its text is compared up
    // to the type of the error, as the rest is the store's wording.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("DatabaseService: 清理跳过版本记录时发生错误: StoreError: ")));
}

TEST_F(DatabaseServiceTest, TwoServicesOverTheSameBoxesSeeTheSameData) {
    DatabaseServiceImpl other(*store);
    await(other.initialize());
    // Each service writes one part and reads the other's, without a new initialize() in between. A
    // service that held its own copy of the data would miss the other's saves, and the deletion at
    // the end.
    await(db->saveBattlefront(battlefront("b")));
    await(other.saveMap(map("m", "b")));
    EXPECT_TRUE(other.getBattlefront(QStringLiteral("b")));
    EXPECT_TRUE(db->getMap(QStringLiteral("m")));
    await(other.deleteBattlefront(QStringLiteral("b")));
    EXPECT_FALSE(db->getBattlefront(QStringLiteral("b")));
    EXPECT_FALSE(db->getMap(QStringLiteral("m")));
}

TEST_F(DatabaseServiceTest, DataSurvivesReopeningTheEncryptedBoxes) {
    seed({battlefront("b", -2)}, {map("m", "b", -2)}, {record("r", "m", 1, Outcome::won)});
    await(db->saveUserSettings(UserSettings{}.copyWith({.showTimer = false})));
    // The service goes before the store it works on. The new store then has nothing but the files
    // to read from.
    db.reset();
    store.reset();
    store = makeStore();
    for (const char* name : {"maps", "records", "settings", "battlefronts"})
        store->openBoxNow(QString::fromLatin1(name), QByteArray(32, 'd'));
    DatabaseServiceImpl again(*store);
    await(again.initialize());
    // The values are picked to show losses in the round trip through the files: a negative level,
    // a finished and won game, and a setting changed by the test.
    EXPECT_EQ(again.getBattlefront(QStringLiteral("b"))->latestLevel, -2);
    EXPECT_EQ(again.getRecord(QStringLiteral("r"))->status(), GameRecordStatus::win);
    EXPECT_FALSE(await(again.getUserSettings()).showTimer);
    EXPECT_TRUE(again.getMap(QStringLiteral("m"))->completedAt);  // repaired by this initialize
}

}  // namespace
}  // namespace zelvar
