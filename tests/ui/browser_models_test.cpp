// The battlefront browser's models and actions over the list state, a real store and a scripted
// cloud: what the lists show (order, shown levels, branch maps, times), the panel's rules
// (nickname, ranks, paging, retry) and the edits, removals, downloads and replays.
#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include "cloud/api/exceptions/api_exception.h"
#include "core/records/display_helpers.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/run_task.h"
#include "engine/engine_fixture.h"
#include "providers/battlefront_browser.h"
#include "providers/battlefront_notifier.h"
#include "providers/replay_link.h"

using namespace zelvar;

namespace {

// A leaderboard scripted page by page. Each answer is ready without suspending, and whatever a
// test has not scripted fails with an exception, so an unexpected load shows up as an error and
// not as an empty list.
class FakeState final : public BattlefrontCloud {
public:
    std::map<int, LevelTop> pages;
    // Page numbers in the order asked for, including requests that then failed. Tests compare its
    // size before and after an action to count reloads.
    std::vector<int> requested;
    // While set, every page fails with this text; resetting it brings the scripted pages back.
    std::optional<QString> pageFailure;
    std::optional<RemoteBattlefrontData> all;
    int allRequests = 0;
    QCoro::Task<bool> waitForDeviceRegistration() override { co_return true; }
    void setSyncCompleteCallback(std::function<void()>) override {}
    QCoro::Task<LevelTop> getLevelTop(int page) override {
        requested.push_back(page);
        if (pageFailure) throw GeneralException(*pageFailure);
        const auto it = pages.find(page);
        if (it == pages.end()) throw GeneralException(QStringLiteral("no page"));
        LevelTop copy = it->second;
        co_return copy;
    }
    // Fails for every battlefront: no test here looks at leaderboard details.
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString) override {
        throw GeneralException(QStringLiteral("detail failed"));
    }
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString) override {
        // Counted before the check, so a zero proves that no download was even tried.
        ++allRequests;
        if (!all) throw GeneralException(QStringLiteral("all failed"));
        RemoteBattlefrontData copy = *all;
        co_return copy;
    }
};

// Records what the browser asks of the device. The browser shares ownership with the test, which
// can therefore still change the answers after make().
class FakeDevice final : public BrowserCloud {
public:
    bool registered = true;
    QString nickname = QStringLiteral("Alexandra");
    std::vector<QString> sentNicknames;
    int registrations = 0;
    int syncs = 0;
    // Runs inside the registration, so a test can look at what had or had not happened at that
    // moment.
    std::function<void()> onRegister;
    bool isDeviceRegistered() const override { return registered; }
    QString deviceNickname() const override { return nickname; }
    QCoro::Task<> retryDeviceRegistration() override {
        ++registrations;
        if (onRegister) onRegister();
        co_return;
    }
    bool nicknameFails = false;
    QCoro::Task<> updateNicknameAsync(QString n) override {
        // Noted before the failure, so the list holds every name that was sent, accepted or not.
        // The fake's own nickname stays as it is.
        sentNicknames.push_back(n);
        if (nicknameFails)
            throw ApiException(QStringLiteral("网络请求失败: Connection refused"), 0);
        co_return;
    }
    QCoro::Task<> syncImmediately() override {
        ++syncs;
        co_return;
    }
};

// The total is derived from the page count, 3 pages giving 30, and does not depend on how many
// items are passed.
LevelTop pageOf(int number, int totalPages, std::vector<RemoteBattlefront> items) {
    return LevelTop{
        .items = std::move(items), .total = totalPages * 10, .page = number, .limit = 10, .totalPages = totalPages};
}

// The order of the members matters: they are destroyed in reverse, so the browser goes before the
// list state, that before the store, and the store before its folder. The clock is installed
// before anything asks for the time.
struct Browser : ::testing::Test {
    QTemporaryDir dir;
    // Time stands still unless a test advances it. Two calls of now() give the same value, which
    // is why stored times can be compared for equality.
    ManualClock clock{DateTime::local({.year = 2025, .month = 6, .day = 1, .hour = 10})};
    ScopedClock useClock{clock};
    std::unique_ptr<zelvar::testing::TestDatabase> testDb;
    // A shortcut into testDb, which owns the service.
    DatabaseService* db = nullptr;
    FakeState cloud;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::unique_ptr<BattlefrontNotifier> holder;
    std::unique_ptr<BattlefrontBrowser> browser;

    // An empty first page answers leaderboard loads in tests that are not about the leaderboard;
    // without it they would end in "no page".
    void SetUp() override {
        testDb = std::make_unique<zelvar::testing::TestDatabase>(dir.path());
        db = testDb->service.get();
        cloud.pages[1] = pageOf(1, 1, {});
    }
    // Called by each test after it has filled the store, because the local list is read here.
    // Signal spies can only be attached afterwards, when the browser exists.
    void make() {
        holder = std::make_unique<BattlefrontNotifier>(*db, cloud);
        browser = std::make_unique<BattlefrontBrowser>(*holder, device);
        runTask(holder->loadLocalBattlefronts());
    }
    // Lets detached work (started by the browser) run to its end.
    void settle() {
        // The browser's actions hand back no task to wait for, so tests call this between an
        // action and the checks on the store, the lists or the signals.
        runTask([]() -> QCoro::Task<> { co_return; }());
    }
    // Creation and last update get the same time, so a larger minutes value means newer in either
    // order. It writes directly to the store, not through the list state.
    Battlefront battlefront(const QString& uuid, int minutes, int latestLevel = 0,
                            BattlefrontOrigin origin = BattlefrontOrigin::local, bool locked = false) {
        const DateTime t = now() + std::chrono::minutes(minutes);
        Battlefront b{.uuid = uuid,
                      .name = uuid,
                      .createdAt = t,
                      .lastUpdated = t,
                      .latestLevel = latestLevel,
                      .locked = locked,
                      .origin = origin};
        runTask(db->saveBattlefront(b));
        return b;
    }
    // Maps of one level are told apart by createdMinute; mines gives each a visible mark where a
    // test needs to know which one is shown.
    MapData map(const QString& uuid, const QString& bf, int level, int createdMinute, int mines = 81) {
        MapData m{.uuid = uuid,
                  .mineCount = mines,
                  .createdAt = now() + std::chrono::minutes(createdMinute),
                  .level = level,
                  .battlefrontUuid = bf};
        runTask(db->saveMap(m));
        return m;
    }
    // Selecting loads the battlefront's levels as detached work, so levels() is read only after
    // the wait.
    void select(const QString& uuid) {
        browser->selectLocal(uuid);
        settle();
    }
    // Finds the row by identifier, so checks on one battlefront do not depend on the list's order.
    QVariantMap localRow(const QString& uuid) const { return browser->locals().get(browser->locals().indexOf(uuid)); }
};

// The "Copy replay link" action's answer: only won games of at most 1000 actions (the list the
// sync counts, its opening settings entry included) are uploaded, and an uploaded one carries
// its sync time. A longer won game carries a sync time a year ahead, and is still never shared.
TEST(ReplayLink, SharedOnlyWhenWonShortEnoughAndSynced) {
    struct Case {
        const char* name;
        bool won;
        int actions;
        bool synced;
        ReplayShare share;
        const char* outcome;
    };
    // The limit is tested on both sides, 1000 and 1001 actions. The last column is the outcome
    // string handed to the view; a lost or too long game gives neverShared whether or not it has a
    // sync time, and notSynced is left to games that could still be uploaded.
    const Case cases[] = {
        {"won, synced", true, 2, true, ReplayShare::Shared, "copied"},
        {"won, 1000 actions, synced", true, 1000, true, ReplayShare::Shared, "copied"},
        {"won, 1001 actions, the sync's mark a year ahead", true, 1001, true, ReplayShare::NeverShared, "neverShared"},
        {"won, not synced", true, 2, false, ReplayShare::NotSynced, "notSynced"},
        {"won, 1000 actions, not synced", true, 1000, false, ReplayShare::NotSynced, "notSynced"},
        {"won, 1001 actions, not synced", true, 1001, false, ReplayShare::NeverShared, "neverShared"},
        {"lost, marked as synced", false, 2, true, ReplayShare::NeverShared, "neverShared"},
        {"lost", false, 2, false, ReplayShare::NeverShared, "neverShared"},
    };
    const DateTime start = now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings entry is the first of the counted actions, so the clicks start at 2: for
        // 1000 the loop adds 999 and the list has exactly 1000 entries.
        std::vector<GameAction> actions{{.a = code(ActionType::changeSettings), .st = Json{{"operationMode", 0}}}};
        // Wraps the position into 30 columns and 16 rows: action 31 lands on (1, 1), action 1000
        // on (10, 1).
        for (int i = 2; i <= c.actions; ++i) actions.push_back({.s = i, .x = i % 30, .y = (i / 30) % 16});
        // All synced cases get the sync time a year ahead, also the short ones that are shared, so
        // the outcome depends on the time being there and not on its value.
        const GameRecord record(
            {.uuid = QStringLiteral("5f0c6a3e-2b1d-4c8e-9a7f-0123456789ab"),
             .mapUuid = QStringLiteral("m"),
             .startTime = start,
             .endTime = start + std::chrono::seconds(5),
             .isCompleted = true,
             .isWin = c.won,
             .duration = std::chrono::seconds(5),
             .actions = actions,
             .lastSyncAt = c.synced ? std::optional<DateTime>(start + std::chrono::hours(24 * 365)) : std::nullopt});
        EXPECT_EQ(replayShareOf(record), c.share);
        // Only a shared game yields a link. In the other cases the link is empty, but a text key
        // is still required, so the player is told something each time.
        const QVariantMap answer = copyReplayLink(record, QStringLiteral("https://replays.example/api"));
        EXPECT_EQ(answer.value(QStringLiteral("outcome")).toString(), QString::fromLatin1(c.outcome));
        EXPECT_EQ(answer.value(QStringLiteral("link")).toString(),
                  c.share == ReplayShare::Shared
                      ? QStringLiteral("https://replays.example/api/replay/5f0c6a3e-2b1d-4c8e-9a7f-0123456789ab")
                      : QString());
        EXPECT_FALSE(answer.value(QStringLiteral("textKey")).toString().isEmpty());
    }
}

// The link lies under the API base address, with or without its trailing "/"; an identifier
// is percent-encoded, so that it can name no other path, query or fragment.
TEST(ReplayLink, LinkIsUnderTheApiBaseAndNamesOnlyTheRecord) {
    // The first two pairs differ in the trailing slash alone and must give the same link, with
    // exactly one slash before "replay".
    EXPECT_EQ(replayLinkOf(QStringLiteral("https://h:8443"), QStringLiteral("abc-1")),
              QStringLiteral("https://h:8443/replay/abc-1"));
    EXPECT_EQ(replayLinkOf(QStringLiteral("https://h:8443/"), QStringLiteral("abc-1")),
              QStringLiteral("https://h:8443/replay/abc-1"));
    // Both trailing slashes of the base go. In the identifier "/" becomes %2F, "?" becomes %3F and
    // "#" becomes %23, so "../x" stays a single path segment; the dots need no encoding.
    EXPECT_EQ(replayLinkOf(QStringLiteral("https://h/api//"), QStringLiteral("../x?y#z")),
              QStringLiteral("https://h/api/replay/..%2Fx%3Fy%23z"));
}

TEST(BrowserRules, NicknameChecksShortNamesRanksAndRetries) {
    struct NicknameCase {
        QString input;
        QString nickname;
        QString errorKey;
    };
    // The limit of 30 applies after trimming: the last input has 32 characters with its blank and
    // tab, and passes with 30. Blanks alone count as a missing name.
    const std::vector<NicknameCase> nicknames{
        {QString(30, QLatin1Char('a')), QString(30, QLatin1Char('a')), QString()},
        {QString(31, QLatin1Char('a')), QString(31, QLatin1Char('a')), QStringLiteral("nicknameTooLong")},
        {QStringLiteral("   "), QString(), QStringLiteral("nicknameRequired")},
        {QStringLiteral("  Mia  "), QStringLiteral("Mia"), QString()},
        {QStringLiteral(" ") + QString(30, QLatin1Char('b')) + QStringLiteral("\t"), QString(30, QLatin1Char('b')),
         QString()},
    };
    for (const auto& c : nicknames) {
        const auto check = browser::checkNickname(c.input);
        EXPECT_EQ(check.errorKey, c.errorKey) << c.input.toStdString();
        // The nickname is compared for accepted input only; what a refused check leaves in that
        // field is not part of the rule.
        if (c.errorKey.isEmpty()) {
            EXPECT_EQ(check.nickname, c.nickname);
        }
    }

    // More than six characters are cut to six plus dots. The seven of "Abcdefg" are cut too,
    // although the result is longer than the name.
    const std::vector<std::pair<QString, QString>> shortNames{{QStringLiteral("Abcdefgh"), QStringLiteral("Abcdef...")},
                                                              {QStringLiteral("Abcdefg"), QStringLiteral("Abcdef...")},
                                                              {QStringLiteral("Abcdef"), QStringLiteral("Abcdef")},
                                                              {QString(), QString()}};
    for (const auto& [in, out] : shortNames) EXPECT_EQ(browser::shortNickname(in), out) << in.toStdString();

    // The first three places have colours of their own. Fourth place and a missing rank share the
    // grey.
    const std::vector<std::pair<std::optional<int>, QString>> ranks{{1, QStringLiteral("#f57c00")},
                                                                    {2, QStringLiteral("#ff9800")},
                                                                    {3, QStringLiteral("#ffb74d")},
                                                                    {4, QStringLiteral("#757575")},
                                                                    {std::nullopt, QStringLiteral("#757575")}};
    for (const auto& [rank, colour] : ranks) EXPECT_EQ(browser::rankColor(rank), colour) << rank.value_or(0);

    // The decision is made on the error's text. "Network request failed", "device registration
    // failed, the top list cannot be loaded" and a socket error ask for a new registration;
    // "internal server error" and an empty text do not, since the server did answer or nothing
    // failed.
    const std::vector<std::pair<QString, bool>> retries{
        {QStringLiteral("ApiException: 网络请求失败 (Status: 0)"), true},
        {QStringLiteral("GeneralException: 设备注册失败，无法获取顶级榜数据"), true},
        {QStringLiteral("SocketException: refused"), true},
        {QStringLiteral("ApiException: 服务器内部错误 (Status: 500)"), false},
        {QString(), false}};
    for (const auto& [error, register_] : retries)
        EXPECT_EQ(browser::retryNeedsRegistration(error), register_) << error.toStdString();
}

TEST_F(Browser, LocalListShowsOwnBattlefrontsWithTheirShownLevels) {
    // Three normal, two newbie and one replay copy.
    battlefront(QStringLiteral("n1"), 1, 0);
    // The levels cover both numberings: zero and positive ones are normal, negative ones belong to
    // newbie battlefronts.
    battlefront(QStringLiteral("n2"), 2, 4);
    battlefront(QStringLiteral("n3"), 3, 9);
    battlefront(QStringLiteral("b1"), 4, -15);
    battlefront(QStringLiteral("b2"), 5, -13);
    battlefront(QStringLiteral("replay"), 6, 3, BattlefrontOrigin::replay);
    make();
    // Six are stored; the replay copy is left out of the list, as the lookup giving -1 confirms.
    ASSERT_EQ(browser->locals().count(), 5);
    EXPECT_EQ(browser->locals().get(0).value(QStringLiteral("uuid")), QStringLiteral("b2"));  // newest first
    EXPECT_EQ(browser->locals().indexOf(QStringLiteral("replay")), -1);

    struct Shown {
        const char* uuid;
        const char* key;
        int number;
    };
    // Normal levels are stored from 0 and shown from 1, so 4 is shown as 5. Newbie levels are
    // shown as level + 16: -15 is 1 and -13 is 3.
    for (const Shown& c : {Shown{"n1", "levelFormat", 1}, Shown{"n2", "levelFormat", 5}, Shown{"n3", "levelFormat", 10},
                           Shown{"b1", "newbieLevelFormat", 1}, Shown{"b2", "newbieLevelFormat", 3}}) {
        const QVariantMap row = localRow(QString::fromUtf8(c.uuid));
        EXPECT_EQ(row.value(QStringLiteral("levelKey")).toString(), QString::fromUtf8(c.key)) << c.uuid;
        EXPECT_EQ(row.value(QStringLiteral("shownLevel")).toInt(), c.number) << c.uuid;
    }
}

TEST_F(Browser, LevelsRunFromTheHighestDownWithBranchMapsAndRecordTimes) {
    battlefront(QStringLiteral("bf"), 1, 2);
    map(QStringLiteral("m0"), QStringLiteral("bf"), 0, 1);
    map(QStringLiteral("m1"), QStringLiteral("bf"), 1, 2);
    // Three maps share level 2. They are created a minute apart, and their mine counts 90, 91 and
    // 92 tell which of them a row shows.
    map(QStringLiteral("m2a"), QStringLiteral("bf"), 2, 3, 90);
    map(QStringLiteral("m2b"), QStringLiteral("bf"), 2, 4, 91);
    map(QStringLiteral("m2c"), QStringLiteral("bf"), 2, 5, 92);
    const DateTime start = now() + std::chrono::minutes(10);
    const DateTime touched = now() + std::chrono::minutes(17);
    // An unfinished game without an end time, last touched 7 minutes after its start.
    runTask(db->saveRecord(GameRecord({.uuid = QStringLiteral("r-open"),
                                       .mapUuid = QStringLiteral("m2a"),
                                       .startTime = start,
                                       .lastModifiedTime = touched})));
    runTask(db->saveRecord(GameRecord({.uuid = QStringLiteral("r-won"),
                                       .mapUuid = QStringLiteral("m1"),
                                       .startTime = start,
                                       .endTime = start + std::chrono::seconds(42),
                                       .isCompleted = true,
                                       .isWin = true,
                                       .duration = std::chrono::seconds(42),
                                       .lastModifiedTime = start + std::chrono::seconds(42),
                                       .miningMethod = MiningMethod::flag})));
    make();
    select(QStringLiteral("bf"));
    const LevelListModel& levels = browser->levels();
    ASSERT_EQ(levels.count(), 3);
    // Row 0 holds the highest level: rows 0, 1 and 2 are levels 2, 1 and 0.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(levels.get(row).value(QStringLiteral("level")).toInt(), 2 - row);

    // Three maps in a level: one item and two branch maps.
    const QVariantMap top = levels.get(0);
    // The count leaves out the item shown first: of the three maps the oldest, m2a, is the item,
    // and m2b and m2c are its branches.
    EXPECT_EQ(top.value(QStringLiteral("branchCount")).toInt(), 2);
    EXPECT_EQ(top.value(QStringLiteral("first")).toMap().value(QStringLiteral("uuid")), QStringLiteral("m2a"));
    const QVariantList branches = top.value(QStringLiteral("branches")).toList();
    ASSERT_EQ(branches.size(), 2);
    // 91 mines identify m2b, so the branches follow in the order of their creation.
    EXPECT_EQ(branches[0].toMap().value(QStringLiteral("mineCount")).toInt(), 91);

    // A record without an end time shows its last change as the end.
    const QVariantMap open = top.value(QStringLiteral("first")).toMap();
    EXPECT_EQ(open.value(QStringLiteral("endText")).toString(), formatDateTime(touched));
    EXPECT_EQ(open.value(QStringLiteral("statusColor")).toString(), QStringLiteral("#2196f3"));
    const QVariantMap won = levels.get(1).value(QStringLiteral("first")).toMap();
    EXPECT_EQ(won.value(QStringLiteral("endText")).toString(), formatDateTime(start + std::chrono::seconds(42)));
    EXPECT_EQ(won.value(QStringLiteral("statusColor")).toString(), QStringLiteral("#4caf50"));
    EXPECT_EQ(won.value(QStringLiteral("durationText")).toString(), QStringLiteral("42"));
    // This record was saved with the flag method, so it must not be marked as a blind game.
    EXPECT_FALSE(won.value(QStringLiteral("blind")).toBool());
    // Level 0 has a map that was never played; its row exists all the same and says that it has no
    // record.
    EXPECT_FALSE(levels.get(2).value(QStringLiteral("first")).toMap().value(QStringLiteral("hasRecord")).toBool());
}

// The statistics columns: finished records show their game's figures (measured after the list
// is shown), the header's totals sum the levels whose newest record is a win, and a rebuilt list
// keeps the figures of records that did not change. Every map has the corner mines (14, 28),
// (15, 28), (14, 29): one opening and the lone 3 at (15, 29), 3BV 2.
TEST_F(Browser, FinishedRecordsShowTheirStatisticsAndTheWonLevelsTheirTotals) {
    battlefront(QStringLiteral("bf"), 1, 2);
    // The board is stored row by row, so cell (x, y) is at y * kBoardWidth + x. Swapping the two
    // would place the mines elsewhere and change every figure below.
    std::vector<bool> corner(kBoardWidth * kBoardHeight, false);
    for (auto [x, y] : {std::pair{14, 28}, {15, 28}, {14, 29}}) corner[std::size_t(y * kBoardWidth + x)] = true;
    struct Click {
        int x, y;
        bool right = false;
    };
    const DateTime start = now();
    // Stores one map on the corner board together with its single record. The record starts when
    // its map was created, so minute also decides which record of a level is the newest.
    auto level = [&](const QString& uuid, int lvl, int minute, std::vector<Click> clicks, bool finished, bool won,
                     int seconds) {
        MapData m{.uuid = uuid,
                  .bitmapBase64 = MapData::encodeBitmapBase64(corner, kBoardWidth, kBoardHeight),
                  .mineCount = 3,
                  .createdAt = start + std::chrono::minutes(minute),
                  .level = lvl,
                  .battlefrontUuid = QStringLiteral("bf")};
        runTask(db->saveMap(m));
        std::vector<GameAction> actions{{.a = code(ActionType::changeSettings), .st = Json{{"operationMode", 0}}}};
        // The settings entry is already in the list, so the first click is numbered 1 + 1 = 2 and
        // the numbers then rise without a gap.
        for (const Click& c : clicks)
            actions.push_back({.s = int(actions.size()) + 1,
                               .x = c.x,
                               .y = c.y,
                               .a = code(c.right ? ActionType::rightClick : ActionType::leftClick)});
        // A game still being played gets no end time, but its last change is set to this moment as
        // well.
        const DateTime end = m.createdAt + std::chrono::seconds(seconds);
        runTask(db->saveRecord(GameRecord({.uuid = uuid + QStringLiteral("-r"),
                                           .mapUuid = uuid,
                                           .startTime = m.createdAt,
                                           .endTime = finished ? std::optional(end) : std::nullopt,
                                           .isCompleted = finished,
                                           .isWin = won,
                                           .duration = std::chrono::seconds(seconds),
                                           .actions = actions,
                                           .lastModifiedTime = end})));
    };
    // Level 0: won, a click on an open cell in between.
    level(QStringLiteral("m0"), 0, 1, {{0, 0}, {0, 0}, {15, 29}}, true, true, 4);
    // Level 1: lost on its first map, then won on a branch map (the newer record) after a flag
    // placed and lifted.
    level(QStringLiteral("m1a"), 1, 2, {{0, 0}, {14, 28}}, true, false, 2);
    // Four clicks, two of them right clicks on the same cell. The record is a minute newer than
    // that of m1a, which makes level 1 count as won.
    level(QStringLiteral("m1b"), 1, 3, {{15, 29, true}, {15, 29, true}, {0, 0}, {15, 29}}, true, true, 5);
    // Level 2: still being played.
    level(QStringLiteral("m2"), 2, 4, {{0, 0}}, false, false, 1);
    make();
    select(QStringLiteral("bf"));
    const LevelListModel& levels = browser->levels();
    ASSERT_EQ(levels.count(), 3);
    // These checks have to come before the wait below: they show that the rows are there first,
    // without the statistics key and with empty totals.
    EXPECT_TRUE(levels.measuring()) << "the list is shown before its games are replayed";
    EXPECT_FALSE(levels.get(2).value(QStringLiteral("first")).toMap().contains(QStringLiteral("statistics")));
    EXPECT_TRUE(levels.totals().isEmpty());
    // Processes events for up to 5 s, which the replaying of the games needs to make progress, and
    // fails the test if it does not end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !levels.measuring(); }, 5000));

    // A negative branch means the level's first map, any other value an index into its branch
    // maps.
    auto statistics = [&](int row, int branch) {
        const QVariantMap level = levels.get(row);
        const QVariant item =
            branch < 0 ? level.value(QStringLiteral("first")) : level.value(QStringLiteral("branches")).toList()[branch];
        return item.toMap().value(QStringLiteral("statistics")).toMap();
    };
    struct Shown {
        const char* what;
        int row, branch;
        const char *threeBv, *clicks, *speed, *efficiency;
    };
    // Speed is solved 3BV per second, efficiency is solved 3BV over useful clicks. Level 0: 2 in 4
    // s is 0.50, and 2 over 2 is 100, as the third click had no effect. The lost game solved the
    // opening only: 1 in 2 s is 0.50, 1 over 2 clicks is 50. The won branch: 2 in 5 s is 0.40, and
    // 2 over 4 is 50, because the two flag clicks count as useful.
    for (const Shown& c : {Shown{"level 0", 2, -1, "2", "2/3", "0.50", "100"},
                           Shown{"level 1 lost", 1, -1, "1/2", "2/2", "0.50", "50"},
                           Shown{"level 1 won", 1, 0, "2", "4/4", "0.40", "50"}}) {
        const QVariantMap s = statistics(c.row, c.branch);
        EXPECT_EQ(s.value(QStringLiteral("threeBvText")).toString(), QString::fromUtf8(c.threeBv)) << c.what;
        EXPECT_EQ(s.value(QStringLiteral("clicksText")).toString(), QString::fromUtf8(c.clicks)) << c.what;
        EXPECT_EQ(s.value(QStringLiteral("threeBvPerSecondText")).toString(), QString::fromUtf8(c.speed)) << c.what;
        EXPECT_EQ(s.value(QStringLiteral("efficiencyText")).toString(), QString::fromUtf8(c.efficiency)) << c.what;
    }
    EXPECT_TRUE(statistics(0, -1).isEmpty()) << "a game still being played has no statistics";

    // Levels 0 and 1 (its won branch map): 3BV 2 + 2, useful clicks 2 + 4 of 3 + 4, 4 + 5 s.
    const QVariantMap totals = levels.totals();
    // The lost game of level 1 and the open game of level 2 add nothing. Totals are formed from
    // the sums and not from averaged rows: 4 in 9 s is 0.44, where the mean of 0.50 and 0.40 would
    // be 0.45; 4 over 6 useful clicks is 67.
    EXPECT_EQ(totals.value(QStringLiteral("wonLevels")).toInt(), 2);
    EXPECT_EQ(totals.value(QStringLiteral("threeBvText")).toString(), QStringLiteral("4"));
    EXPECT_EQ(totals.value(QStringLiteral("clicksText")).toString(), QStringLiteral("6/7"));
    EXPECT_EQ(totals.value(QStringLiteral("threeBvPerSecondText")).toString(), QStringLiteral("0.44"));
    EXPECT_EQ(totals.value(QStringLiteral("efficiencyText")).toString(), QStringLiteral("67"));

    // A rename rebuilds the list from a fresh snapshot: the unchanged records keep their figures
    // at once.
    browser->saveName(QStringLiteral("bf"), QStringLiteral("renamed"));
    settle();
    // No wait for measuring here: the figures must be present directly after the rebuild. If the
    // list dropped them, the statistics and totals would be empty at this point.
    EXPECT_FALSE(levels.measuring());
    EXPECT_EQ(statistics(2, -1).value(QStringLiteral("threeBvText")).toString(), QStringLiteral("2"));
    EXPECT_EQ(levels.totals().value(QStringLiteral("wonLevels")).toInt(), 2);
}

TEST_F(Browser, NewbieLevelsShowNewbieNumbers) {
    battlefront(QStringLiteral("bf"), 1, -13);
    map(QStringLiteral("a"), QStringLiteral("bf"), -15, 1);
    map(QStringLiteral("b"), QStringLiteral("bf"), -13, 2);
    make();
    select(QStringLiteral("bf"));
    // The top row is the map at level -13, shown as -13 + 16 = 3. A map row uses the prefix key,
    // while the selected battlefront below uses the format key.
    const QVariantMap top = browser->levels().get(0).value(QStringLiteral("first")).toMap();
    EXPECT_EQ(top.value(QStringLiteral("levelPrefixKey")).toString(), QStringLiteral("newbieLevelPrefix"));
    EXPECT_EQ(top.value(QStringLiteral("shownLevel")).toInt(), 3);
    EXPECT_EQ(browser->selectedLocal().value(QStringLiteral("levelKey")).toString(),
              QStringLiteral("newbieLevelFormat"));
}

TEST_F(Browser, NameDescriptionAndLockEditsAreStoredTrimmed) {
    battlefront(QStringLiteral("bf"), 1, 1);
    make();
    select(QStringLiteral("bf"));
    // Argument 2 of the signal tells whether the edit was stored.
    QSignalSpy edited(browser.get(), &BattlefrontBrowser::edited);
    // Moves the time past the creation, 10:01, to 10:05, so that a new update time can be told
    // from the old one.
    clock.advance(std::chrono::minutes(5));

    // The same name with blanks around it is stored trimmed, with a new update time.
    browser->saveName(QStringLiteral("bf"), QStringLiteral("  bf  "));
    settle();
    EXPECT_EQ(db->getBattlefront(QStringLiteral("bf"))->name, QStringLiteral("bf"));
    EXPECT_EQ(db->getBattlefront(QStringLiteral("bf"))->lastUpdated, now());

    struct Case {
        QString name;
        QString stored;
        bool ok;
    };
    // The cases build on each other: the first stores "Front", and the two blank names must leave
    // it there.
    for (const Case& c : {Case{QStringLiteral(" Front "), QStringLiteral("Front"), true},
                          Case{QStringLiteral("   "), QStringLiteral("Front"), false},
                          Case{QString(), QStringLiteral("Front"), false}}) {
        edited.clear();
        browser->saveName(QStringLiteral("bf"), c.name);
        settle();
        EXPECT_EQ(db->getBattlefront(QStringLiteral("bf"))->name, c.stored) << c.name.toStdString();
        // A refused edit is answered too, with exactly one signal, so the view never waits for a
        // result that does not come.
        ASSERT_EQ(edited.size(), 1);
        EXPECT_EQ(edited[0][2].toBool(), c.ok);
    }
    // The selected battlefront is a snapshot for the view; it has to follow the store after an
    // edit.
    EXPECT_EQ(browser->selectedLocal().value(QStringLiteral("name")), QStringLiteral("Front"));

    browser->saveDescription(QStringLiteral("bf"), QStringLiteral("  hold the line \n"));
    settle();
    EXPECT_EQ(db->getBattlefront(QStringLiteral("bf"))->description, QStringLiteral("hold the line"));
    // A blank description is accepted and removes the stored one, leaving no value instead of an
    // empty text. A blank name, in contrast, is refused.
    browser->saveDescription(QStringLiteral("bf"), QStringLiteral("  "));
    settle();
    EXPECT_FALSE(db->getBattlefront(QStringLiteral("bf"))->description.has_value());

    browser->toggleLock(QStringLiteral("bf"));
    settle();
    EXPECT_TRUE(db->getBattlefront(QStringLiteral("bf"))->locked);
    EXPECT_TRUE(browser->selectedLocal().value(QStringLiteral("locked")).toBool());
}

TEST_F(Browser, RemovalDeletesOrQuitsAndRefusesLockedOnes) {
    // One battlefront for each rule: the player's own is deleted, a taken-over one is quit, and a
    // locked one stays.
    battlefront(QStringLiteral("own"), 1);
    battlefront(QStringLiteral("taken"), 2, 3, BattlefrontOrigin::remote);
    battlefront(QStringLiteral("kept"), 3, 0, BattlefrontOrigin::local, true);
    make();
    QSignalSpy removed(browser.get(), &BattlefrontBrowser::removed);
    QSignalSpy notices(browser.get(), &BattlefrontBrowser::notice);

    // A taken-over battlefront shows quit and its name cannot be edited.
    EXPECT_TRUE(browser->isQuit(QStringLiteral("taken")));
    EXPECT_FALSE(browser->isQuit(QStringLiteral("own")));
    // The edit is refused for its origin, not its text: the name would be valid for a battlefront
    // of the player's own.
    browser->saveName(QStringLiteral("taken"), QStringLiteral("renamed"));
    settle();
    EXPECT_EQ(db->getBattlefront(QStringLiteral("taken"))->name, QStringLiteral("taken"));

    struct Case {
        QString uuid;
        bool quit;
        bool ok;
        bool stored;
    };
    for (const Case& c :
         {Case{QStringLiteral("taken"), true, true, false}, Case{QStringLiteral("own"), false, true, false},
          Case{QStringLiteral("kept"), false, false, true}}) {
        removed.clear();
        browser->removeLocal(c.uuid);
        settle();
        // Each removal reports once, whether it worked or not; argument 1 is the quit flag and
        // argument 2 the success.
        ASSERT_EQ(removed.size(), 1) << c.uuid.toStdString();
        EXPECT_EQ(removed[0][1].toBool(), c.quit);
        EXPECT_EQ(removed[0][2].toBool(), c.ok);
        // The store and the list are checked together, so a row cannot vanish from view while its
        // battlefront is still stored, or the other way round.
        EXPECT_EQ(db->getBattlefront(c.uuid).has_value(), c.stored);
        EXPECT_EQ(browser->locals().indexOf(c.uuid) >= 0, c.stored);
    }
    // The spy has listened since before the rename, so neither the refused rename nor the two
    // successful removals gave a notice; only the locked battlefront did. Argument 0 is the text
    // key, argument 3 the colour.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("battlefrontLockedCannotDelete"));
    EXPECT_EQ(notices[0][3].toString(), QStringLiteral("orange"));
}

TEST_F(Browser, PanelPagingRetryAndNickname) {
    std::vector<RemoteBattlefront> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({.uuid = QStringLiteral("r%1").arg(i),
                        .name = QStringLiteral("<b>row</b>"),
                        .latestLevel = 5,
                        .deviceBrief = {.nickname = QStringLiteral("Nickname8")}});
    // Three pages of ten rows. The same rows serve for all of them, as the checks look at counts
    // and ranks.
    cloud.pages[1] = pageOf(1, 3, rows);
    cloud.pages[2] = pageOf(2, 3, rows);
    cloud.pages[3] = pageOf(3, 3, rows);
    make();
    // Page 1 is not requested by this test, yet the reload below counts it as loaded, so it has to
    // be in place before pages 2 and 3 are appended.
    settle();
    struct Page {
        int page;
        bool more;
    };
    // There is more as long as the loaded page lies before the last: 2 of 3 says yes, 3 of 3 says
    // no.
    for (const Page& p : {Page{2, true}, Page{3, false}}) {
        runTask(holder->loadRemoteBattlefronts(p.page, true));
        EXPECT_EQ(browser->hasMorePages(), p.more) << p.page;
    }
    const QVariantMap first = browser->remotes().get(0);
    EXPECT_EQ(first.value(QStringLiteral("name")), QStringLiteral("<b>row</b>"));  // the view shows it as plain text
    EXPECT_EQ(first.value(QStringLiteral("nicknameShort")), QStringLiteral("Nickna..."));
    EXPECT_EQ(first.value(QStringLiteral("nickname")), QStringLiteral("Nickname8"));
    EXPECT_EQ(first.value(QStringLiteral("rankColor")), QStringLiteral("#f57c00"));
    // Row 3 is rank 4, the first without a colour of its own.
    EXPECT_EQ(browser->remotes().get(3).value(QStringLiteral("rankColor")), QStringLiteral("#757575"));
    EXPECT_EQ(browser->deviceNicknameShort(), QStringLiteral("Alexan..."));

    // A lost connection registers again before the reload; a server error only reloads.
    struct Retry {
        QString failure;
        int registrations;
    };
    for (const Retry& r : {Retry{QStringLiteral("ApiException: 网络请求失败 (Status: 0)"), 1},
                           Retry{QStringLiteral("ApiException: 服务器内部错误 (Status: 500)"), 0}}) {
        // The failure is loaded first, so that the browser holds an error text. It is lifted again
        // before the retry, which decides by that text and then finds a working server.
        cloud.pageFailure = r.failure;
        runTask(holder->refreshRemote());
        // Only contained, not equal: the shown error may carry more around the scripted text.
        ASSERT_TRUE(browser->remoteError().contains(r.failure));
        device->registrations = 0;
        cloud.pageFailure.reset();
        const std::size_t before = cloud.requested.size();
        bool registeredBeforeReload = false;
        // True if no page had been asked for when the registration ran. The function refers to
        // variables of this pass, so it must be replaced before it is used in another one.
        device->onRegister = [&] { registeredBeforeReload = cloud.requested.size() == before; };
        browser->retryRemote();
        settle();
        EXPECT_EQ(device->registrations, r.registrations) << r.failure.toStdString();
        if (r.registrations) {
            EXPECT_TRUE(registeredBeforeReload);
        }
        // The reload asks again for every loaded page, 1 to 3, so ranks 1 … 30 stay listed.
        EXPECT_EQ(cloud.requested.size(), before + 3);
        EXPECT_EQ(browser->remotes().get(0).value(QStringLiteral("rank")).toInt(), 1);
        EXPECT_TRUE(browser->remoteError().isEmpty());
    }

    // A name that breaks the rules is refused at once through the returned text key, and nothing
    // is sent to the device.
    EXPECT_EQ(browser->saveNickname(QStringLiteral("   ")), QStringLiteral("nicknameRequired"));
    EXPECT_EQ(browser->saveNickname(QString(31, QLatin1Char('x'))), QStringLiteral("nicknameTooLong"));
    EXPECT_TRUE(device->sentNicknames.empty());
    QSignalSpy notices(browser.get(), &BattlefrontBrowser::notice);
    // An empty return means only that the name was acceptable. Whether it was saved comes later as
    // a notice.
    EXPECT_EQ(browser->saveNickname(QStringLiteral("  Mia ")), QString());
    settle();
    EXPECT_EQ(device->sentNicknames, std::vector<QString>{QStringLiteral("Mia")});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("nicknameSaved"));

    // The web service out of reach: the player is told it failed, never that it was saved.
    device->nicknameFails = true;
    // The name is valid, so the return is empty again although sending it fails; the failure shows
    // in the second notice.
    EXPECT_EQ(browser->saveNickname(QStringLiteral("Noa")), QString());
    settle();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1][0].toString(), QStringLiteral("nicknameSaveFailed"));
    EXPECT_EQ(notices[1][3].toString(), QStringLiteral("red"));

    // Sync now tells when its run has ended, whatever it did.
    QSignalSpy synced(browser.get(), &BattlefrontBrowser::syncFinished);
    browser->syncNow();
    settle();
    EXPECT_EQ(device->syncs, 1);
    EXPECT_EQ(synced.size(), 1);
}

TEST_F(Browser, ReplayAndDownloadOfLeaderboardRows) {
    battlefront(QStringLiteral("copy"), 1, 2, BattlefrontOrigin::replay);
    // A row the player has a replay copy of, a row marked as the player's own by isMe, and a
    // stranger's row.
    cloud.pages[1] =
        pageOf(1, 1,
               {RemoteBattlefront{.uuid = QStringLiteral("copy"), .name = QStringLiteral("Copy")},
                RemoteBattlefront{
                    .uuid = QStringLiteral("mine"), .name = QStringLiteral("Mine"), .deviceBrief = {.isMe = true}},
                RemoteBattlefront{.uuid = QStringLiteral("other"), .name = QStringLiteral("Other")}});
    make();
    settle();
    QSignalSpy replays(browser.get(), &BattlefrontBrowser::replayReady);
    QSignalSpy notices(browser.get(), &BattlefrontBrowser::notice);

    // A replay copy: no continue, replayed at once without a download.
    const QVariantMap copyRow = browser->remotes().get(0);
    // Having a replay copy does not count as taking part, even though a local copy exists.
    EXPECT_FALSE(copyRow.value(QStringLiteral("isParticipated")).toBool());
    EXPECT_TRUE(browser->hasLocalCopy(QStringLiteral("copy")));
    browser->replay(QStringLiteral("copy"));
    // No settle() before this check: with a copy in the store the signal comes during the call
    // itself.
    ASSERT_EQ(replays.size(), 1);
    EXPECT_EQ(replays[0][0].toString(), QStringLiteral("copy"));
    EXPECT_EQ(cloud.allRequests, 0);

    // Without a copy, a replay copy is downloaded first.
    cloud.all = RemoteBattlefrontData{.uuid = QStringLiteral("other"), .name = QStringLiteral("Other")};
    // Only this row needs the server: the data is fetched and stored first, and the signal
    // follows.
    browser->replay(QStringLiteral("other"));
    settle();
    ASSERT_EQ(replays.size(), 2);
    // Stored with the replay origin, which keeps it out of the list of local battlefronts.
    EXPECT_EQ(db->getBattlefront(QStringLiteral("other"))->origin, BattlefrontOrigin::replay);

    // Download: only the player's own rows; a failure names the battlefront.
    browser->download(QStringLiteral("copy"));
    settle();
    // The row is not marked isMe, so the download is refused even though the cloud has an answer
    // scripted.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(), QStringLiteral("getDownloadBattlefrontFailed"));
    // The text says that only battlefronts one has created can be downloaded.
    EXPECT_TRUE(notices[0][2].toString().contains(QStringLiteral("只能下载自己创建的战线")));
    cloud.all = RemoteBattlefrontData{.uuid = QStringLiteral("mine"), .name = QStringLiteral("Mine")};
    browser->download(QStringLiteral("mine"));
    settle();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1][0].toString(), QStringLiteral("getDownloadBattlefrontSuccess"));
    // The same cloud call as for a replay, but the player's own battlefront comes back as a local
    // one and therefore appears in the local list.
    EXPECT_EQ(db->getBattlefront(QStringLiteral("mine"))->origin, BattlefrontOrigin::local);
    EXPECT_GE(browser->locals().indexOf(QStringLiteral("mine")), 0);
}

}  // namespace
