// The home screen's state holder over a real store and a scripted cloud.
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "engine/engine_fixture.h"
#include "providers/battlefront_notifier.h"

using namespace zelvar;
using namespace std::chrono_literals;

namespace {

// Runs BattlefrontNotifier on a real database and a scripted cloud, and reads the results from its
// state snapshot. The fake answers at once from its fields and throws where a field is unset, so a
// test sets or clears fields to decide which requests succeed. Constructing the notifier already
// requests page 1, so the script must be ready before make(). Battlefronts and maps are saved
// straight to the database, and the notifier learns of them only when a test calls one of its
// load, refresh or select methods.
class FakeCloud final : public BattlefrontCloud {
public:
    bool registered = true;
    std::map<int, LevelTop> pages;  // a missing page fails
    std::vector<int> requested;
    std::optional<RemoteBattlefrontDetail> detail;
    std::optional<RemoteBattlefrontData> all;
    int allRequests = 0;
    std::function<void()> syncCallback;

    QCoro::Task<bool> waitForDeviceRegistration() override { co_return registered; }
    void setSyncCompleteCallback(std::function<void()> cb) override { syncCallback = std::move(cb); }
    QCoro::Task<LevelTop> getLevelTop(int page) override {
        // Recorded before the lookup, so a page that fails counts as requested too.
        requested.push_back(page);
        const auto it = pages.find(page);
        // The text contains 设备注册失败 ("device registration failed"), the phrase that the tests look
        // for in remoteError.
        if (it == pages.end()) throw GeneralException(QStringLiteral("设备注册失败，无法获取顶级榜数据"));
        LevelTop copy = it->second;  // co_return moves from an lvalue: hand out a copy
        co_return copy;
    }
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString) override {
        if (!detail) throw GeneralException(QStringLiteral("detail failed"));
        RemoteBattlefrontDetail copy = *detail;
        co_return copy;
    }
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString) override {
        // Counted before the possible throw, so a test can tell that no request was made from one
        // that failed.
        ++allRequests;
        if (!all) throw GeneralException(QStringLiteral("all failed"));
        RemoteBattlefrontData copy = *all;
        co_return copy;
    }
};

// Builds one leaderboard page. The page count rounds up, so a total of 45 gives (45 + 9) / 10 = 5.
// Uuids follow the pattern "r1-0" (page, index), which tests use to create matching local copies.
// The rank is left unset, since working it out is the notifier's job.
LevelTop page(int number, int count, int total = 45) {
    LevelTop top{.total = total, .page = number, .limit = 10, .totalPages = (total + 9) / 10};
    for (int i = 0; i < count; ++i)
        top.items.push_back(RemoteBattlefront{.uuid = QStringLiteral("r%1-%2").arg(number).arg(i),
                                              .name = QStringLiteral("remote %1").arg(i),
                                              .latestLevel = 50 - i});
    return top;
}

// Members are destroyed in reverse order, so the notifier goes first, while the cloud, the
// database and the clock it was built on still exist. Keep holder last.
struct Holder : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock{DateTime::local({.year = 2025, .month = 6, .day = 1, .hour = 10})};
    ScopedClock useClock{clock};
    std::unique_ptr<zelvar::testing::TestDatabase> testDb;
    DatabaseService* db = nullptr;
    FakeCloud cloud;
    std::unique_ptr<BattlefrontNotifier> holder;

    void SetUp() override {
        testDb = std::make_unique<zelvar::testing::TestDatabase>(dir.path());
        db = testDb->service.get();
        // A default first page, so that the load made on construction succeeds unless a test
        // changes the script.
        cloud.pages[1] = page(1, 10);
    }
    // Can be called again in a test: the new notifier is built and has made its first requests
    // before the old one is destroyed.
    void make() { holder = std::make_unique<BattlefrontNotifier>(*db, cloud); }
    template <typename T>
    T run(QCoro::Task<T> t) { return zelvar::runTask(std::move(t)); }
    void run(QCoro::Task<> t) { zelvar::runTask(std::move(t)); }
    // Asks the current holder each time, so it also follows a second make().
    const BattlefrontStateData& s() const { return holder->state(); }
    // Saves behind the notifier's back. The new row shows up in localBattlefronts only after a
    // load. The minutes set both times, which decides the newest-first order of the list.
    Battlefront battlefront(const QString& uuid, int minutes, BattlefrontOrigin origin = BattlefrontOrigin::local) {
        const DateTime t = now() + std::chrono::minutes(minutes);
        Battlefront b{.uuid = uuid, .name = uuid, .createdAt = t, .lastUpdated = t, .origin = origin};
        run(db->saveBattlefront(b));
        return b;
    }
    MapData map(const QString& uuid, const QString& battlefront, int level, int createdMinute,
                std::optional<int> completedMinute) {
        // The same moment at which the manual clock starts, so the minute arguments here and in
        // battlefront() count from one origin.
        const DateTime base = DateTime::local({.year = 2025, .month = 6, .day = 1, .hour = 10});
        MapData m{.uuid = uuid, .createdAt = base + std::chrono::minutes(createdMinute), .level = level, .battlefrontUuid = battlefront};
        if (completedMinute) m.completedAt = base + std::chrono::minutes(*completedMinute);
        run(db->saveMap(m));
        return m;
    }
};

TEST_F(Holder, StartsEmptyAndLoadsTheFirstPageOnceRegistered) {
    make();
    // No task is run between make() and this check, so the constructor itself starts the load and
    // the fake lets it finish at once.
    EXPECT_EQ(cloud.requested, std::vector<int>{1});
    EXPECT_EQ(s().remoteBattlefronts.size(), 10u);
    EXPECT_EQ(s().remoteBattlefronts[0].rank, 1);
    EXPECT_EQ(s().remoteTotal, 45);
    EXPECT_EQ(s().remoteTotalPages, 5);
    EXPECT_EQ(s().remoteLimit, 10);
    EXPECT_FALSE(s().selectedLocal || s().selectedRemote);

    cloud.registered = false;
    std::vector<QString> lines;
    // Collects the debug lines while the second notifier is built. The old sink is put back before
    // any check can leave the test, because this one refers to a local vector.
    auto old = setDebugSink([&](const QString& l) { lines.push_back(l); });
    make();
    setDebugSink(old);
    // Still the single request of the first notifier: without registration no page is asked for.
    EXPECT_EQ(cloud.requested.size(), 1u);
    EXPECT_EQ(s().remotePage, 1);
    EXPECT_TRUE(s().remoteBattlefronts.empty());
    // The line says that the device registration finally failed and that the initial load of
    // remote battlefronts is skipped.
    EXPECT_NE(std::find(lines.begin(), lines.end(), QStringLiteral("设备注册最终失败，跳过初始远程战线加载")), lines.end());
    // The leaderboard shows the failure, worded so that its retry registers again.
    ASSERT_TRUE(s().remoteError);
    EXPECT_TRUE(s().remoteError->contains(QStringLiteral("设备注册失败")));
}

// A delete while the server is down: the row leaves the list before the leaderboard's reload
// has failed, not after it.
TEST_F(Holder, ADeletedRowLeavesTheListBeforeTheLeaderboardReload) {
    make();
    const Battlefront a = battlefront(QStringLiteral("a"), 1);
    battlefront(QStringLiteral("b"), 2);
    run(holder->loadLocalBattlefronts());
    ASSERT_EQ(s().localBattlefronts.size(), 2u);
    cloud.pages.clear();  // the server is down
    std::vector<std::size_t> sizesAtReload;
    // Notes the length of the local list at each change signalled while the remote list is
    // loading. The first entry is the state in which the reload began; checking only the end state
    // would not reveal the order.
    QObject::connect(holder.get(), &BattlefrontNotifier::stateChanged, [&] {
        if (s().isLoadingRemote) sizesAtReload.push_back(s().localBattlefronts.size());
    });
    // The delete reports success even though the reload that follows it fails; that failure goes
    // to remoteError alone.
    EXPECT_TRUE(run(holder->deleteLocalBattlefront(a)));
    ASSERT_FALSE(sizesAtReload.empty());
    EXPECT_EQ(sizesAtReload.front(), 1u) << "the list had lost the row when the reload started";
    EXPECT_TRUE(s().remoteError);
}

// Replay copies removed from the store (as the sync button does) no longer back a row's replay.
TEST_F(Holder, RowsLoseLinksToCopiesRemovedFromTheStore) {
    // The uuids match the first two leaderboard rows of page 1, which is what links a row to its
    // local copy. Copies of replay and of remote origin both count.
    battlefront(QStringLiteral("r1-0"), 1, BattlefrontOrigin::replay);
    battlefront(QStringLiteral("r1-1"), 2, BattlefrontOrigin::remote);
    make();
    run(holder->loadRemoteBattlefronts());
    ASSERT_TRUE(s().remoteBattlefronts[0].localBattlefront);
    ASSERT_TRUE(s().remoteBattlefronts[1].localBattlefront);
    // Deletes through the database, so the notifier's links are stale until refreshLocal() checks
    // them against the store again.
    run(db->deleteBattlefront(QStringLiteral("r1-0")));
    run(holder->refreshLocal());
    EXPECT_FALSE(s().remoteBattlefronts[0].localBattlefront) << "the removed copy is no longer linked";
    EXPECT_TRUE(s().remoteBattlefronts[1].localBattlefront) << "a kept copy stays linked";
}

TEST_F(Holder, PagesRankAppendRefreshAndAFailedPageKeepsTheList) {
    cloud.pages[2] = page(2, 10);
    cloud.pages[3] = page(3, 10);
    make();
    // The second argument appends the page to the list; without it the page replaces the list, as
    // the load of page 3 below does.
    run(holder->loadRemoteBattlefronts(2, true));
    ASSERT_EQ(s().remoteBattlefronts.size(), 20u);
    // Ranks follow from the page: the tenth row of page 2 has (2 - 1) * 10 + 10 = 20.
    EXPECT_EQ(s().remoteBattlefronts[19].rank, 20);
    // A reload after "load more" asks for pages 1 and 2 again: ranks 1 … 20 stay.
    cloud.requested.clear();
    run(holder->refreshRemote());
    EXPECT_EQ(cloud.requested, (std::vector<int>{1, 2}));
    ASSERT_EQ(s().remoteBattlefronts.size(), 20u);
    EXPECT_EQ(s().remoteBattlefronts.front().rank, 1);
    EXPECT_EQ(s().remoteBattlefronts.back().rank, 20);
    EXPECT_EQ(s().remotePage, 2);
    run(holder->loadRemoteBattlefronts(3));
    // Page 3 was not appended, yet its ranks start at (3 - 1) * 10 + 1 = 21, so they come from the
    // page number and not from the position in the list.
    EXPECT_EQ(s().remoteBattlefronts.front().rank, 21);
    EXPECT_EQ(s().remoteBattlefronts.back().rank, 30);

    run(holder->loadRemoteBattlefronts(4));  // fails
    // The page number moves on to the failed page while the rows are still those of page 3, so
    // after an error the two do not belong together.
    EXPECT_EQ(s().remotePage, 4);
    EXPECT_EQ(s().remoteBattlefronts.size(), 10u) << "the previous list stays";
    EXPECT_FALSE(s().isLoadingRemote);
    ASSERT_TRUE(s().remoteError);
    EXPECT_TRUE(s().remoteError->contains(QStringLiteral("设备注册失败")));
}

TEST_F(Holder, SelectionsAreExclusive) {
    make();
    const Battlefront local = battlefront(QStringLiteral("a"), 1);
    run(holder->loadLocalBattlefronts());
    run(holder->selectLocalBattlefront(local));
    EXPECT_TRUE(s().selectedLocal);
    holder->selectRemoteBattlefront(s().remoteBattlefronts[0]);
    EXPECT_FALSE(s().selectedLocal);
    EXPECT_TRUE(s().selectedRemote);
    run(holder->selectLocalBattlefront(local));
    EXPECT_FALSE(s().selectedRemote);

    // The general copy: naming selectedRemote drops the local selection; naming nothing keeps it.
    EXPECT_TRUE(s().copyWith({}).selectedLocal);
    // Only selectedRemote is named here; the exclusion is applied by copyWith itself, so code that
    // builds a state this way cannot end up with both selections.
    const auto copy = s().copyWith({.selectedRemote = s().remoteBattlefronts[1]});
    EXPECT_FALSE(copy.selectedLocal);
    EXPECT_EQ(copy.selectedRemote->uuid, s().remoteBattlefronts[1].uuid);
    // Pins that copyWith keeps the limit of 10 here although 25 is named.
    EXPECT_EQ(s().copyWith({.remoteLimit = 25}).remoteLimit, 10);
    // Clear is needed because a field that is not named keeps its old value; it is the way to
    // empty an optional.
    EXPECT_FALSE(s().copyWith({.remoteError = QStringLiteral("x")}).copyWith({.remoteError = Clear}).remoteError);

    run(holder->clearSelection());
    EXPECT_FALSE(s().selectedLocal || s().selectedRemote);
}

TEST_F(Holder, MapsOfALevelAreOrderedByFirstWinAndRecordsByLastChange) {
    make();
    const Battlefront b = battlefront(QStringLiteral("b"), 0);
    // The three maps are created in the order open, late, early, and the expected order is the
    // exact reverse, so sorting by creation would fail. Completion decides: m-early at minute 1,
    // m-late at minute 5, and m-open last because it was never won. On level 4 neither map is won,
    // so the creation time decides and n-1 (minute 6) comes before n-2 (minute 7).
    map(QStringLiteral("m-open"), b.uuid, 3, 0, std::nullopt);
    map(QStringLiteral("m-late"), b.uuid, 3, 1, 5);
    map(QStringLiteral("m-early"), b.uuid, 3, 2, 1);
    map(QStringLiteral("n-2"), b.uuid, 4, 7, std::nullopt);
    map(QStringLiteral("n-1"), b.uuid, 4, 6, std::nullopt);
    // The last changes lie at minutes 0, 30 and 2, so rec1 is the newest although it is neither
    // the first nor the last one saved. Taking either end of the list would give the wrong record.
    for (int i = 0; i < 3; ++i) {
        const GameRecord r({.uuid = QStringLiteral("rec%1").arg(i),
                            .mapUuid = QStringLiteral("m-late"),
                            .startTime = now(),
                            .lastModifiedTime = now() + std::chrono::minutes(i == 1 ? 30 : i)});
        run(db->saveRecord(r));
    }
    run(holder->loadLocalBattlefronts());
    run(holder->selectLocalBattlefront(b));
    auto uuids = [&](int level) {
        std::vector<QString> out;
        for (const auto& m : s().battlefrontMaps.at(level)) out.push_back(m.uuid);
        return out;
    };
    EXPECT_EQ(uuids(3), (std::vector<QString>{"m-early", "m-late", "m-open"}));
    EXPECT_EQ(uuids(4), (std::vector<QString>{"n-1", "n-2"}));
    ASSERT_EQ(s().mapToRecords.count(QStringLiteral("m-late")), 1u);
    EXPECT_EQ(s().mapToRecords.at(QStringLiteral("m-late")).uuid(), "rec1");
    // A map without records has no entry, so readers must look it up and not assume that one is
    // there.
    EXPECT_EQ(s().mapToRecords.count(QStringLiteral("m-open")), 0u);

    // A second select of the same battlefront does nothing.
    run(holder->selectLocalBattlefront(b));
    EXPECT_TRUE(s().selectedLocal);
}

TEST_F(Holder, DeleteAndQuitRespectLocksAndClearTheLocalSelection) {
    make();
    const Battlefront a = battlefront(QStringLiteral("a"), 1);
    const Battlefront locked = battlefront(QStringLiteral("l"), 2).copyWith({.locked = true});
    // The helper has already saved the row unlocked; this second save under the same uuid stores
    // the lock.
    run(db->saveBattlefront(locked));
    const Battlefront remote = battlefront(QStringLiteral("r1-0"), 3, BattlefrontOrigin::remote);
    run(holder->loadLocalBattlefronts());
    ASSERT_EQ(s().localBattlefronts.size(), 3u);
    EXPECT_EQ(s().localBattlefronts.front().uuid, "r1-0") << "newest first";

    // A refusal is reported by false, not by an exception, and the row stays in the store.
    EXPECT_FALSE(run(holder->deleteLocalBattlefront(locked)));
    EXPECT_FALSE(run(holder->quitRemoteBattlefront(a))) << "not a remote battlefront";
    // Selects a battlefront other than the one deleted next, to show that the selection is cleared
    // even when it is not the one removed.
    run(holder->selectLocalBattlefront(remote));
    EXPECT_TRUE(run(holder->deleteLocalBattlefront(a)));
    EXPECT_FALSE(s().selectedLocal) << "deleting any battlefront clears the local selection";
    EXPECT_FALSE(db->getBattlefront(QStringLiteral("a")));
    EXPECT_EQ(s().localBattlefronts.size(), 2u);

    // Reloads the page so that row r1-0 finds the copy saved under its uuid after the first load.
    run(holder->loadRemoteBattlefronts());
    EXPECT_TRUE(s().remoteBattlefronts[0].localBattlefront) << "linked to the local copy";
    EXPECT_TRUE(run(holder->quitRemoteBattlefront(remote)));
    EXPECT_FALSE(db->getBattlefront(QStringLiteral("r1-0")));
    // Quitting removes the local copy and its link, while the leaderboard row itself stays.
    EXPECT_FALSE(s().remoteBattlefronts[0].localBattlefront);
}

TEST_F(Holder, DownloadSavesALocalCopyAndTurnsAReplayCopyLocal) {
    make();
    const DateTime t0 = now();
    // The latest level of 9 is deliberately higher than any downloaded map, so the checks can tell
    // which of the two numbers was used.
    RemoteBattlefrontData data{.uuid = QStringLiteral("r1-0"), .name = QStringLiteral("theirs"),
                               .createdAt = t0, .lastUpdated = t0, .latestLevel = 9};
    // The maps name another battlefront, "x". The download must rewrite that to the uuid of the
    // saved copy, or the maps would not belong to it; the check of dm2 below confirms this.
    data.maps.push_back(MapData{.uuid = QStringLiteral("dm0"), .createdAt = t0, .level = 0, .battlefrontUuid = "x"});
    data.maps.push_back(MapData{.uuid = QStringLiteral("dm2"), .createdAt = t0, .level = 2, .battlefrontUuid = "x"});
    data.gameRecords.push_back(GameRecordData{.uuid = QStringLiteral("dr"), .durationSeconds = 12, .miningMethod = 1,
                                              .startTime = t0, .endTime = t0 + 12s, .mapUuid = QStringLiteral("dm2")});
    cloud.all = data;
    const auto b = run(holder->downloadRemoteBattlefrontAll(s().remoteBattlefronts[0], BattlefrontOrigin::replay));
    ASSERT_TRUE(b);
    // The maps have levels 0 and 2, so the copy's own level is 2, while the server's 9 is kept
    // apart in remoteLatestLevel.
    EXPECT_EQ(b->latestLevel, 2) << "the largest downloaded level";
    EXPECT_EQ(b->remoteLatestLevel, 9);
    EXPECT_EQ(b->origin, BattlefrontOrigin::replay);
    EXPECT_EQ(db->getMap(QStringLiteral("dm2"))->battlefrontUuid, "r1-0");
    const GameRecord r = *db->getRecord(QStringLiteral("dr"));
    // The downloaded data sets no result for the record; it is saved as a win, and its mining
    // method of 1 becomes flag.
    EXPECT_TRUE(r.isWin());
    EXPECT_EQ(r.miningMethod(), MiningMethod::flag);
    EXPECT_EQ(s().remoteBattlefronts[0].localBattlefront->uuid, "r1-0");
    EXPECT_FALSE(s().isLoadingLocal);

    // The copy is already in the store, so the call just changes its origin from replay to local,
    // both in the result and in the database.
    const auto local = run(holder->downloadRemoteBattlefrontAll(s().remoteBattlefronts[0], BattlefrontOrigin::local));
    EXPECT_EQ(cloud.allRequests, 1) << "no second download";
    EXPECT_EQ(local->origin, BattlefrontOrigin::local);
    EXPECT_EQ(db->getBattlefront(QStringLiteral("r1-0"))->origin, BattlefrontOrigin::local);

    cloud.all.reset();
    // Gives the second row a uuid with no copy in the store, so the call has to go to the cloud,
    // which now fails. The refresh is needed for the notifier to see the new uuid.
    cloud.pages[1].items[1].uuid = QStringLiteral("missing");
    run(holder->refreshRemote());
    EXPECT_THROW(run(holder->downloadRemoteBattlefrontAll(s().remoteBattlefronts[1], BattlefrontOrigin::local)),
                 GeneralException);
    // The loading flag must be reset on the throwing path as well, or the screen would stay busy
    // after a failed download.
    EXPECT_FALSE(s().isLoadingLocal);
}

TEST_F(Holder, DetailOfAnUnknownBattlefrontReportsIt) {
    make();
    run(holder->loadRemoteBattlefrontDetail(QStringLiteral("nope")));
    ASSERT_TRUE(s().remoteError);
    // 战线不存在 means "the battlefront does not exist". The fake's own error reads "detail failed", so
    // this wording comes from the notifier.
    EXPECT_TRUE(s().remoteError->contains(QStringLiteral("战线不存在")));
    EXPECT_FALSE(s().isLoadingRemoteDetail);
    cloud.detail = RemoteBattlefrontDetail{.uuid = QStringLiteral("r1-3"), .name = QStringLiteral("d")};
    run(holder->loadRemoteBattlefrontDetail(QStringLiteral("r1-3")));
    // A successful load clears the error left by the one before, and it selects the battlefront
    // along with its detail.
    EXPECT_FALSE(s().remoteError);
    EXPECT_EQ(s().selectedRemote->uuid, "r1-3");
    EXPECT_EQ(s().selectedRemoteDetail->name, "d");
}

}  // namespace

namespace {
TEST_F(Holder, QmlSeesTheSnapshotAsPropertiesAndActsByUuid) {
    make();
    const Battlefront b = battlefront(QStringLiteral("q"), 1);
    map(QStringLiteral("qm"), b.uuid, 0, 0, 2);
    run(holder->loadLocalBattlefronts());
    // Reads through the Qt property system, as QML does, so a property that was renamed or not
    // registered makes the list empty and fails the size check.
    const QVariantList locals = holder->property("localBattlefronts").toList();
    ASSERT_EQ(locals.size(), 1);
    EXPECT_EQ(locals[0].toMap().value(QStringLiteral("name")).toString(), "q");
    EXPECT_EQ(holder->property("remoteBattlefronts").toList().size(), 10);
    // No selection appears as an empty map, which is what QML has to test for.
    EXPECT_TRUE(holder->property("selectedLocal").toMap().isEmpty());

    // Called without run(), because QML cannot await a task. With this database the selection is
    // complete when the call returns, and the checks read it at once.
    holder->selectLocalByUuid(QStringLiteral("q"));
    EXPECT_EQ(holder->property("selectedLocal").toMap().value(QStringLiteral("uuid")).toString(), "q");
    // The selected battlefront's maps, by level (QML reads them through the browser's models).
    ASSERT_EQ(s().battlefrontMaps.count(0), 1u);
    ASSERT_EQ(s().battlefrontMaps.at(0).size(), 1u);
    EXPECT_EQ(s().battlefrontMaps.at(0)[0].uuid, "qm");

    holder->selectRemoteByUuid(s().remoteBattlefronts[2].uuid);
    // The rule that only one side is selected holds on the path by uuid too.
    EXPECT_TRUE(holder->property("selectedLocal").toMap().isEmpty());
    EXPECT_EQ(holder->property("selectedRemote").toMap().value(QStringLiteral("uuid")).toString(),
              s().remoteBattlefronts[2].uuid);
}
}  // namespace
