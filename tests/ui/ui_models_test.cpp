// The rules behind the game screen that live in C++: board fitting, counter values, the
// seven-segment encoding, the settings holder, and the result dialog's figures.
#include <gtest/gtest.h>

#include "contrast_probe.h"
#include "memory_database_service.h"
#include "core/game/constants.h"
#include "providers/user_settings_notifier.h"
#include "ui/board_layout.h"
#include "ui/game_controller.h"
#include "ui/mine_board_item.h"
#include "ui/segment_display_item.h"
#include "ui/ui_texts.h"
#include "ui_harness.h"

namespace zelvar {
namespace {

TEST(BoardLayout, FitsOneDimensionAndScalesCellsIntoRange) {
    struct Case {
        double w, h;
        int cols, rows;
        bool autoWidth;
        int manual;
        double cell, width, height, fit;
    };
    const Case cases[] = {
        // Portrait 400 × 800: cw = 24 gives a board 749 high, so the height decides.
        {400, 800, 16, 30, true, 1024, 800.0 / 30 - 1, (800.0 / 30 - 1) * 16 + 15, 800, 42 / (800.0 / 30 - 1)},
        // Wide and short: the width decides and the board is taller than the area.
        {1600, 600, 16, 30, true, 1024, 99, 1600, 99 * 30 + 29, 63.0 / 99},
        // Manual width in a window narrower than 400: the available width is taken.
        {300, 2000, 16, 30, false, 1024, 300.0 / 16 - 1, 300 - 1, (300.0 / 16 - 1) * 30 + 29, 42 / (300.0 / 16 - 1)},
        // Manual width below 400 in a wide window is raised to 400.
        {1000, 2000, 16, 30, false, 200, 24, 399, 749, 1.75},
        // Manual width too tall for the area: the height decides.
        {1000, 310, 16, 30, false, 1000, 310.0 / 30 - 1, (310.0 / 30 - 1) * 16 + 15, 309, 42 / (310.0 / 30 - 1)},
        // Tiny area: cells never go below 4, and the fit scale stops at 6.
        {20, 20, 30, 16, true, 1024, 4, 4 * 30 + 29, 4 * 16 + 15, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (c.autoWidth ? " auto" : " manual"));
        const BoardLayout b = computeBoardLayout(c.w, c.h, c.cols, c.rows, c.autoWidth, c.manual);
        EXPECT_NEAR(b.cellSize, c.cell, 1e-9);
        EXPECT_NEAR(b.width, c.width, 1e-9);
        EXPECT_NEAR(b.height, c.height, 1e-9);
        EXPECT_NEAR(b.fitScale, c.fit, 1e-9);
    }
    EXPECT_NEAR(computeBoardLayout(400, 800, 16, 30, true, 0).fitScale, 1.636, 0.001);
}

TEST(Counters, LevelValuesAndPadding) {
    const std::pair<int, int> levels[] = {{-15, 1}, {-1, 15}, {0, 1}, {98, 99}, {120, 99}, {5, 6}};
    for (auto [level, shown] : levels) EXPECT_EQ(GameController::levelCounterValueFor(level), shown) << level;
    const std::tuple<int, int, const char*> padded[] = {
        {1, 2, "01"}, {5, 3, "005"}, {999, 3, "999"}, {1234, 3, "234"}, {-3, 3, "0-3"}, {-12, 3, "-12"}, {0, 3, "000"}};
    for (auto [v, d, text] : padded) EXPECT_EQ(SegmentDisplayItem::padNumber(v, d), QString::fromLatin1(text)) << v;
}

TEST(Counters, SegmentEncoding) {
    using S = std::array<bool, 7>;  // a b c d e f g
    EXPECT_EQ(SegmentDisplayItem::segmentsFor(QLatin1Char('7')), (S{1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(SegmentDisplayItem::segmentsFor(QLatin1Char('1')), (S{0, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(SegmentDisplayItem::segmentsFor(QLatin1Char('8')), (S{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(SegmentDisplayItem::segmentsFor(QLatin1Char('0')), (S{1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(SegmentDisplayItem::segmentsFor(QLatin1Char('-')), S{});
}

// Every number on the open cells of its own theme, under the pointer or not, at 3:1 at least
// (the numbers are large, bold figures); the flag and the mine stand out from the closed cells.
TEST(MineBoard, NumbersAreReadableOnTheCellsOfTheirTheme) {
    for (const bool dark : {false, true}) {
        const MineBoardItem::Palette& cells = MineBoardItem::palette(dark);
        for (int n = 1; n <= 8; ++n)
            for (const QRgb ground : {cells.open, cells.openHover}) {
                const double ratio = testing::ContrastProbe::contrast(MineBoardItem::numberColor(n, dark), QColor::fromRgba(ground));
                EXPECT_GE(ratio, 3.0) << (dark ? "dark" : "light") << " number " << n << " on "
                                      << QColor::fromRgba(ground).name().toStdString();
            }
        // The open cells are told from the closed ones.
        EXPECT_GE(testing::ContrastProbe::contrast(QColor::fromRgba(cells.open), QColor::fromRgba(cells.closed)), 1.2);
    }
}

TEST(MineBoard, LandscapeTurnsTheBoardAnticlockwise) {
    MineBoardItem board;
    board.setColumns(30);
    board.setRows(16);
    EXPECT_EQ(board.boardCellAt(0, 0), QPoint(15, 0));
    EXPECT_EQ(board.boardCellAt(29, 0), QPoint(15, 29));
    EXPECT_EQ(board.boardCellAt(0, 15), QPoint(0, 0));
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 30; ++y) {
            const QPoint d = board.displayPositionOf(x, y);
            ASSERT_EQ(board.boardCellAt(d.x(), d.y()), QPoint(x, y));
        }
    board.setColumns(16);
    board.setRows(30);
    EXPECT_EQ(board.boardCellAt(3, 7), QPoint(3, 7));
}

TEST(UserSettingsNotifier, LoadsSavesAndUpdates) {
    MemoryDatabaseService db;
    UserSettingsNotifier holder(db);
    EXPECT_FALSE(holder.state().initialized);
    int changes = 0;
    QObject::connect(&holder, &UserSettingsNotifier::changed, [&] { ++changes; });

    // A save before initialize loads first, then stores and publishes.
    QCoro::waitFor(db.saveUserSettings(UserSettings{}.copyWith({.showTimer = false})));
    QCoro::waitFor(holder.saveSettings(UserSettings{}.copyWith({.manualBoardWidth = 800})));
    EXPECT_TRUE(holder.state().initialized);
    EXPECT_EQ(holder.manualBoardWidth(), 800);
    EXPECT_EQ(QCoro::waitFor(db.getUserSettings()).manualBoardWidth, 800);

    // updateSettings with only the scale keeps everything else.
    QCoro::waitFor(holder.saveSettings(holder.settings().copyWith({.showActionCounter = true})));
    QCoro::waitFor(holder.updateSettings(2.5));
    EXPECT_DOUBLE_EQ(holder.boardScale(), 2.5);
    EXPECT_EQ(holder.manualBoardWidth(), 800);
    EXPECT_TRUE(holder.showActionCounter());
    EXPECT_GE(changes, 3);
}

// The failure a task ends with, or null. (waitFor itself never returns from a failed task.)
QCoro::Task<> catchInto(QCoro::Task<> task, std::exception_ptr* failure) {
    try {
        co_await task;
    } catch (...) {
        *failure = std::current_exception();
    }
}
std::exception_ptr failureOf(QCoro::Task<> task) {
    std::exception_ptr failure;
    QCoro::waitFor(catchInto(std::move(task), &failure));
    return failure;
}

TEST(UserSettingsNotifier, ResetClearsReplayCopiesAndStoresTheDefaults) {
    MemoryDatabaseService db;
    const Battlefront replayCopy{.uuid = QStringLiteral("r1"), .name = QStringLiteral("copy"),
                                 .origin = BattlefrontOrigin::replay};
    const Battlefront own{.uuid = QStringLiteral("b1"), .name = QStringLiteral("mine")};
    QCoro::waitFor(db.saveBattlefront(replayCopy));
    QCoro::waitFor(db.saveBattlefront(own));
    UserSettingsNotifier holder(db);
    QCoro::waitFor(holder.saveSettings(
        UserSettings{}.copyWith({.showTimer = false, .boardScale = 3.0, .languageCode = QStringLiteral("de")})));

    int refreshes = 0;
    auto failingRefresh = [&refreshes]() -> QCoro::Task<> {
        ++refreshes;
        throw StateError(QStringLiteral("lists busy"));
        co_return;
    };
    QCoro::waitFor(holder.resetToDefaults(failingRefresh));
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(db.getBattlefront(QStringLiteral("r1")));
    EXPECT_TRUE(db.getBattlefront(QStringLiteral("b1")));
    EXPECT_EQ(holder.settings(), UserSettings{});
    EXPECT_EQ(holder.languageCode(), QString());
    EXPECT_EQ(QCoro::waitFor(db.getUserSettings()), UserSettings{});
}

// A database whose settings cannot be read or written.
class BrokenSettingsDatabase : public MemoryDatabaseService {
public:
    QCoro::Task<UserSettings> getUserSettings() override {
        throw StateError(QStringLiteral("settings box closed"));
        co_return UserSettings{};
    }
    QCoro::Task<> saveUserSettings(UserSettings) override {
        throw StateError(QStringLiteral("disk full"));
        co_return;
    }
};

TEST(UserSettingsNotifier, FailuresKeepTheSnapshotTruthful) {
    BrokenSettingsDatabase db;
    UserSettingsNotifier holder(db);
    QCoro::waitFor(holder.initialize());
    EXPECT_TRUE(holder.state().initialized);
    EXPECT_EQ(holder.settings(), UserSettings{});
    // A failed store reaches the caller and publishes nothing.
    EXPECT_TRUE(failureOf(holder.updateSettings(3.0)));
    EXPECT_DOUBLE_EQ(holder.boardScale(), 1.0);
}

TEST(ResultDialog, NextLevelOfferAndMineFigures) {
    testing::UiHarness h;
    // Ordinary level 0 and newbie level -15 offer the next level.
    for (bool newbie : {false, true}) {
        h.newGame(newbie);
        QCoro::waitFor(h.game().handleCellClick(0, 0, false, false));
        QCoro::waitFor(h.game().handleCellClick(15, 29, false, false));
        ASSERT_EQ(h.game().gameState(), 2);
        const QVariantMap info = h.controller()->resultInfo();
        const int level = newbie ? -15 : 0;
        EXPECT_EQ(info["level"].toInt(), level);
        EXPECT_TRUE(info["offerNextLevel"].toBool());
        EXPECT_EQ(info["nextMines"].toInt(), Constants::calculateMineCount(level + 1));
        EXPECT_EQ(info["mineCount"].toInt(), Constants::calculateMineCount(level));
        EXPECT_EQ(info["mineIncrease"].toInt(),
                  Constants::calculateMineCount(level + 1) - Constants::calculateMineCount(level));
    }
    // Newbie levels -2 and -1 end the newbie chain: no next level.
    h.newGame(true);
    for (int level = -15; level < 0; ++level) {
        ASSERT_EQ(h.game().currentLevel(), level);
        QCoro::waitFor(h.game().handleCellClick(0, 0, false, false));
        QCoro::waitFor(h.game().handleCellClick(15, 29, false, false));
        ASSERT_EQ(h.game().gameState(), 2);
        const bool offered = h.controller()->resultInfo()["offerNextLevel"].toBool();
        EXPECT_EQ(offered, level < -2) << level;
        if (!offered) break;
        QCoro::waitFor(h.game().startNextLevel(*h.game().map()));
    }
}

// The statistics of the finished game, measured from its record, on boards whose 3BV is
// counted by hand. Corner: mines at (14, 28), (15, 28), (14, 29) leave one opening and the lone
// 3 at (15, 29): 3BV 2. Wall: mines on row 5 from x = 1 to 15 and at (3, 20) leave the opening
// above the wall, the opening below it and the 1 at (0, 5) that touches neither: 3BV 3.
TEST(ResultDialog, StatisticsOfTheFinishedGame) {
    QVariantList wall;
    for (int x = 1; x < 16; ++x) wall.push_back(QVariantList{x, 5});
    wall.push_back(QVariantList{3, 20});
    struct Click {
        int x, y;
        bool right = false;
        int afterMs = 0;  // the clock moves this long before the click
    };
    struct Case {
        const char* name;
        QVariantList mines;
        std::vector<Click> clicks;
        int state;
        int threeBv, solved, clicksCount, useful;
        const char *threeBvText, *speedText, *clicksText, *efficiencyText;
    } cases[] = {
        {"won in two clicks", {}, {{0, 0}, {15, 29, false, 2000}}, 2, 2, 2, 2, 2, "2", "1.00", "2/2", "100"},
        // A click on an open cell changes nothing; the flag, the chord of the satisfied 1 at
        // (0, 4) (which opens the lone 1) and the losing click do. The opening below the wall
        // stays closed: 2 of 3 cleared.
        {"lost on the wall",
         wall,
         {{0, 0}, {5, 1, false, 1000}, {1, 5, true}, {0, 4}, {3, 5, false, 3000}},
         3, 3, 2, 5, 4, "2/3", "0.50", "4/5", "50"},
        // Won before the first second passed: no time to divide by.
        {"won at once", {}, {{0, 0}, {15, 29}}, 2, 2, 2, 2, 2, "2", "-", "2/2", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::UiHarness h;
        if (!c.mines.isEmpty()) h.setMines(c.mines);
        h.newGame(false);
        EXPECT_TRUE(h.controller()->resultInfo()["statistics"].toMap().isEmpty()) << "no game played yet";
        for (const Click& k : c.clicks) {
            if (k.afterMs) h.advance(k.afterMs);
            QCoro::waitFor(h.game().handleCellClick(k.x, k.y, false, k.right));
        }
        ASSERT_EQ(h.game().gameState(), c.state);
        const QVariantMap s = h.controller()->resultInfo()["statistics"].toMap();
        EXPECT_EQ(s["threeBv"].toInt(), c.threeBv);
        EXPECT_EQ(s["solvedThreeBv"].toInt(), c.solved);
        EXPECT_EQ(s["clicks"].toInt(), c.clicksCount);
        EXPECT_EQ(s["usefulClicks"].toInt(), c.useful);
        EXPECT_EQ(s["threeBvText"].toString(), QString::fromUtf8(c.threeBvText));
        EXPECT_EQ(s["threeBvPerSecondText"].toString(), QString::fromUtf8(c.speedText));
        EXPECT_EQ(s["clicksText"].toString(), QString::fromUtf8(c.clicksText));
        EXPECT_EQ(s["efficiencyText"].toString(), QString::fromUtf8(c.efficiencyText));
        // The dialog's time and the statistics' time are the same whole seconds.
        EXPECT_DOUBLE_EQ(s["seconds"].toDouble(), h.controller()->resultInfo()["durationSeconds"].toInt());
        if (c.state == 2) {
            // The next level has no game yet: the won level's figures are not carried over.
            QCoro::waitFor(h.game().startNextLevel(*h.game().map()));
            EXPECT_TRUE(h.controller()->resultInfo()["statistics"].toMap().isEmpty());
        }
    }
}

}  // namespace
}  // namespace zelvar

namespace zelvar {
namespace {

TEST(UiHarness, AWonLevelReplaysStepByStep) {
    testing::UiHarness h;
    h.newGame(false);
    QCoro::waitFor(h.game().handleCellClick(0, 0, false, false));
    QCoro::waitFor(h.game().handleCellClick(15, 29, false, false));
    ASSERT_EQ(h.game().gameState(), 2);
    h.replayCurrent();
    ASSERT_TRUE(h.controller()->isReplayMode());
    EXPECT_TRUE(h.controller()->canStepForward());
    EXPECT_FALSE(h.controller()->canStepBackward());
}

}  // namespace
}  // namespace zelvar

#include "app/locale_resolution.h"
#include "engine/offline_cloud.h"
#include "app/start_game.h"

namespace zelvar {
namespace {

TEST(StartGame, NewNamedBattleFirstThenTheLatestIsContinued) {
    testing::UiHarness h;
    OfflineCloud cloud;
    const AppLocalizations english(AppLocale{QStringLiteral("en"), {}, {}});
    auto makeGame = [&] {
        return std::make_unique<GameService>(h.database(), cloud, cloud, currentScheduler(),
                                             [](const QString& b, int level, int x, int y,
                                                const std::optional<QString>& prev) {
                                                 return testing::layoutMap({{14, 28}, {15, 28}, {14, 29}}, b, level,
                                                                           x, y, prev);
                                             });
    };
    auto first = makeGame();
    QCoro::waitFor(openLatestOrNewBattle(*first, h.database(), english));
    EXPECT_EQ(first->battlefrontName(), QStringLiteral("Battlefront 1"));
    EXPECT_EQ(first->gameState(), 0);
    QCoro::waitFor(first->handleCellClick(0, 0, false, false));
    ASSERT_TRUE(first->battlefront());
    const QString uuid = first->battlefront()->uuid;
    first->stopGameTimer();

    auto second = makeGame();
    QCoro::waitFor(openLatestOrNewBattle(*second, h.database(), english));
    ASSERT_TRUE(second->battlefront());
    EXPECT_EQ(second->battlefront()->uuid, uuid);
    EXPECT_EQ(second->getCellState(0, 0), 1) << "the game continues where it stopped";
    second->stopGameTimer();
}

TEST(LocaleResolution, SameLanguageElseEnglish) {
    const auto code = [](std::optional<AppLocale> l) { return resolveLocale(l).languageCode; };
    EXPECT_EQ(code(std::nullopt), QStringLiteral("zh"));
    // A system language under its current code finds the table kept under the old one: the
    // resolved locale is the supported entry itself.
    EXPECT_EQ(code(AppLocale{QStringLiteral("he"), {}, {}}), QStringLiteral("iw"));
    EXPECT_EQ(code(AppLocale{QStringLiteral("iw"), {}, {}}), QStringLiteral("iw"));
    EXPECT_EQ(code(AppLocale{QStringLiteral("xx"), {}, {}}), QStringLiteral("en"));
    const AppLocale spanish = resolveLocale(AppLocale{QStringLiteral("es"), {}, QStringLiteral("ES")});
    EXPECT_EQ(spanish.languageCode, QStringLiteral("es"));
    EXPECT_EQ(spanish.regionCode, QString()) << "the plain entry comes first";
}

}  // namespace
}  // namespace zelvar

// The pages' one fill: parameters go in literally and once, whatever they hold.
TEST(UiTexts, FillPutsParametersInLiterallyAndOnce) {
    zelvar::UiTexts texts;
    texts.setSystemLocale(zelvar::AppLocale{QStringLiteral("en"), {}, {}});
    zelvar::AppLocalizations::setOverrideLanguageCode(QString());
    struct Case {
        QString name;
        QString error;
        QString expected;
    } cases[] = {
        {QStringLiteral("Ridge"), QStringLiteral("offline"), QStringLiteral("Could not replay \"Ridge\": offline")},
        // A JavaScript replace would put the match in place of "$&" and the text after it for "$'".
        {QStringLiteral("$&$'$`"), QStringLiteral("x"), QStringLiteral("Could not replay \"$&$'$`\": x")},
        // A name holding a placeholder keeps it: the error goes only where the text has it.
        {QStringLiteral("{error}"), QStringLiteral("E"), QStringLiteral("Could not replay \"{error}\": E")},
        {QStringLiteral("<b>B</b>"), QStringLiteral("{name}"), QStringLiteral("Could not replay \"<b>B</b>\": {name}")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts.fill(QStringLiteral("getReplayBattlefrontFailed"),
                             {{QStringLiteral("name"), c.name}, {QStringLiteral("error"), c.error}}),
                  c.expected)
            << c.name.toStdString();
    }
    // Numbers from QML arrive as doubles: whole ones are written without a fraction.
    EXPECT_EQ(texts.fill(QStringLiteral("levelFormat"), {{QStringLiteral("level"), 12.0}}), QStringLiteral("Level 12"));
    EXPECT_EQ(texts.t(QStringLiteral("newBattle")), texts.get(QStringLiteral("newBattle")));
}


// A failure's own text on a screen: the web service's failures told as a reason in the
// player's language (never the developer's text), other failures as they are; and figures kept
// whole inside a right-to-left line.
TEST(UiTexts, FailuresAreToldInThePlayersLanguage) {
    zelvar::UiTexts texts;
    texts.setSystemLocale(zelvar::AppLocale{QStringLiteral("en"), {}, {}});
    zelvar::AppLocalizations::setOverrideLanguageCode(QString());
    const QString unreachable = texts.t(QStringLiteral("serverUnreachable"));
    const QString later = texts.t(QStringLiteral("tryAgainLater"));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ApiException: 网络请求失败: ClientException: Connection refused (Status: 0)"), unreachable},
        {QStringLiteral("GeneralException: 设备注册失败，无法获取顶级榜数据"), unreachable},
        {QStringLiteral("ApiException: 请求超时，请检查网络连接 (Status: 408)"), unreachable},
        {QStringLiteral("ApiException: 服务器内部错误 (Status: 500)"), later},
        {QStringLiteral("GeneralException: 战线不存在: b-1"), QStringLiteral("GeneralException: 战线不存在: b-1")},
        {QString(), QString()},
    };
    for (const auto& [failure, told] : cases) EXPECT_EQ(texts.failureReason(failure), told) << failure.toStdString();
    EXPECT_EQ(unreachable, QStringLiteral("The game's server could not be reached."));

    EXPECT_EQ(texts.ltr(QStringLiteral("3BV: 12")), QStringLiteral("3BV: 12")) << "nothing added left to right";
    zelvar::AppLocalizations::setOverrideLanguageCode(QStringLiteral("ar"));
    texts.refresh();
    EXPECT_EQ(texts.ltr(QStringLiteral("400-1280px")), QChar(0x202A) + QStringLiteral("400-1280px") + QChar(0x202C));
    EXPECT_NE(texts.failureReason(QStringLiteral("ApiException: x (Status: 0)")), unreachable) << "told in Arabic";
    zelvar::AppLocalizations::setOverrideLanguageCode(QString());
    texts.refresh();
}
