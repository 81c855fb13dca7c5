// Statistics measured from real recorded games: 3BV, clicks that changed the board or not,
// time, and the battlefront's sums.
#include "engine/game_statistics.h"
#include "engine_fixture.h"

namespace zelvar::testing {
namespace {

TEST_F(Engine, AWonLevelIsMeasuredFromItsRecord) {
    run(game->startNewBattle(QStringLiteral("stats"), false));
    click(0, 0);  // opens everything but the 3 among the three corner mines
    wait(1500);
    click(0, 0);               // an open cell: changes nothing
    click(5, 5, false, true);  // right click on an open cell: nothing either
    wait(1500);
    click(15, 29);  // the lone 3: the win
    ASSERT_EQ(game->gameState(), GameState::Won);

    const LevelStatistics s = measureLevel(*game->map(), storedRecord());
    EXPECT_EQ(s.threeBv, 2) << "one opening and the lone 3";
    EXPECT_EQ(s.solvedThreeBv, 2);
    EXPECT_EQ(s.clicks, 4);
    EXPECT_EQ(s.usefulClicks, 2);
    EXPECT_TRUE(s.won);
    EXPECT_DOUBLE_EQ(s.seconds, 3.0);
    EXPECT_DOUBLE_EQ(s.efficiency(), 1.0);
    EXPECT_NEAR(s.threeBvPerSecond(), 2.0 / 3.0, 1e-9);
    EXPECT_EQ(s.actions, game->totalActions()) << "the level list counts as the game did";
}

// The count of actions the result dialog shows (the game's) is the one the level list shows
// (measured from the record), though the record also holds mode switches and presses.
TEST_F(Engine, TheGamesCountOfActionsIsMeasuredFromItsRecord) {
    for (const bool win : {true, false}) {
        mines = {{14, 28}, {15, 28}, {14, 29}, {10, 10}};
        run(game->startNewBattle(QStringLiteral("count"), false));
        click(0, 0);
        game->toggleOperationMode();  // recorded, not counted
        click(10, 10);                // flag mode: a flag
        game->toggleOperationMode();
        click(10, 10, false, true);  // a right click: unflags
        click(0, 0, true);           // a long press on an open cell
        click(win ? 15 : 10, win ? 29 : 10);
        ASSERT_EQ(game->gameState(), win ? GameState::Won : GameState::Lost);
        const GameRecord record = storedRecord();
        const LevelStatistics s = measureLevel(*game->map(), record);
        EXPECT_EQ(s.actions, game->totalActions()) << (win ? "won" : "lost");
        EXPECT_GT(record.totalActions(), game->totalActions()) << "the record's own count stays as it is";
    }
}

TEST_F(Engine, ALostLevelCountsWhatWasClearedAndFlagsAsUsefulClicks) {
    mines = {{14, 28}, {15, 28}, {14, 29}, {10, 10}};
    run(game->startNewBattle(QStringLiteral("lost"), false));
    click(0, 0);
    click(10, 10, false, true);  // flag
    click(10, 10, false, true);  // unflag
    wait(2000);
    click(10, 10);  // the mine
    ASSERT_EQ(game->gameState(), GameState::Lost);
    click(15, 29);  // after the end: not a click of the game

    const LevelStatistics s = measureLevel(*game->map(), storedRecord());
    EXPECT_FALSE(s.won);
    EXPECT_EQ(s.clicks, 4);
    EXPECT_EQ(s.usefulClicks, 4) << "opening, flag, unflag and the losing reveal all changed the board";
    EXPECT_LT(s.solvedThreeBv, s.threeBv);
    EXPECT_GE(s.solvedThreeBv, 1);

    const LevelStatistics total = sumLevels({s, s});
    EXPECT_EQ(total.threeBv, 2 * s.threeBv);
    EXPECT_EQ(total.usefulClicks, 8);
    EXPECT_DOUBLE_EQ(total.seconds, 2 * s.seconds);
    EXPECT_FALSE(total.won);
}

}  // namespace
}  // namespace zelvar::testing
