// The board and the rules, played on small hand-made minefields.
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/util/change_batch.h"
#include "core/util/clock.h"
#include "engine/fake_state.h"
#include "engine/impl/board_service_impl.h"
#include "engine/impl/logic_service_impl.h"

using namespace zelvar;
using zelvar::testing::FakeState;

namespace {

// A board from a picture: '*' a mine, anything else free. Rows not drawn are free.
Grid gridFrom(std::initializer_list<const char*> rows) {
    // Starts with a free cell everywhere, so short rows and undrawn rows need no padding. Only x
    // is bounded below, so a picture must have at most kBoardHeight rows.
    std::vector<bool> mines(kBoardWidth * kBoardHeight, false);
    int y = 0;
    for (const char* r : rows) {
        // Cells are stored row by row: on the 16-column board a '*' at (3,1) sets index 1 * 16 + 3
        // = 19.
        for (int x = 0; r[x] && x < kBoardWidth; ++x) mines[y * kBoardWidth + x] = r[x] == '*';
        ++y;
    }
    return MapData::gridFromMines(mines, kBoardWidth, kBoardHeight);
}

// The record starts uncompleted, so a test can tell whether the end of a game completed it.
GameRecord freshRecord() {
    return GameRecord({.uuid = QStringLiteral("r1"), .mapUuid = QStringLiteral("m1"), .startTime = now()});
}

// googletest builds a new fixture for each test, so no board, counter or saved record carries over
// from one to the next.
struct Rules : ::testing::Test {
    ManualClock clock;
    // Must stay below clock: members are destroyed in reverse order, so the scope ends while the
    // clock it refers to still exists.
    ScopedClock useClock{clock};
    BoardServiceImpl board;
    LogicServiceImpl logic;
    FakeState state;
    int notifications = 0;

    // Sets up what a started game would have. The mine total is passed by hand and is not checked
    // against the picture.
    void load(std::initializer_list<const char*> rows, int mines) {
        board.loadMapToBoard(gridFrom(rows));
        state.mineCount_ = mines;
        state.remainingMines_ = mines;
        state.record_ = freshRecord();
        // Connected after the map is loaded, so the first load is not counted. Each further load
        // on the same fixture adds a connection, and one change then counts twice.
        QObject::connect(&board, &BoardService::changed, [this] { ++notifications; });
    }
    // Blocks until the task has finished, so the expectations after it see its final effect.
    void run(QCoro::Task<> t) { QCoro::waitFor(t); }
    int countState(int s) const {
        int n = 0;
        for (int y = 0; y < kBoardHeight; ++y)
            for (int x = 0; x < kBoardWidth; ++x) n += board.getCellState(x, y) == s;
        return n;
    }
};

TEST_F(Rules, RevealOfAnEmptyCellOpensTheAreaAndItsBorderButNotThroughAFlag) {
    load({"...*............",  //
          "...*............",  //
          "****............"},
         6);
    // A flag on a free cell inside the empty area stays closed.
    run(logic.flagCell(10, 10, board, state));
    // Starts in the corner farthest from the mines, so the flood has to cross the whole board and
    // pass around the flag.
    run(logic.revealCell(15, 29, board, state));
    EXPECT_EQ(board.getCellState(10, 10), CellState::Flagged);
    EXPECT_EQ(board.getCellState(4, 0), CellState::Revealed);   // border number
    EXPECT_EQ(board.getCellState(0, 0), CellState::Hidden);     // walled in by mines
    EXPECT_EQ(board.getCellState(3, 0), CellState::Hidden);     // a mine
    EXPECT_EQ(state.gameState_, GameState::Playing);
    // Leaves 467 cells. The pocket is columns 0 to 2 of rows 0 and 1, closed off by the mines in
    // column 3 and row 2.
    EXPECT_EQ(countState(CellState::Revealed), 480 - 6 /*mines*/ - 6 /*walled-in pocket*/ - 1 /*flag*/);
}

TEST_F(Rules, FloodDoesNotSpreadThroughAFlagThatSealsAPocket) {
    // A wall of mines with one gap; a flag in the gap keeps the pocket on the left closed.
    load({"..*.............",  //
          "..*.............",  //
          "................",  //
          "***............."},
         6);
    // Row 2 is the only way without mines from the open side into the pocket, and these three
    // flags fill it.
    run(logic.flagCell(0, 2, board, state));
    run(logic.flagCell(1, 2, board, state));
    run(logic.flagCell(2, 2, board, state));
    run(logic.revealCell(15, 0, board, state));
    // Naming std::pair in the first element fixes the type of the list, so the others can be bare
    // braces.
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(board.getCellState(x, y), CellState::Hidden);
    for (auto [x, y] : {std::pair{0, 2}, {1, 2}, {2, 2}}) EXPECT_EQ(board.getCellState(x, y), CellState::Flagged);
}

TEST_F(Rules, RevealIgnoresFlaggedAndOpenCells) {
    load({"*..............."}, 1);
    run(logic.flagCell(0, 0, board, state));
    // The flag stands on the mine itself: if the reveal went through, the game would be lost.
    run(logic.revealCell(0, 0, board, state));
    EXPECT_EQ(board.getCellState(0, 0), CellState::Flagged);
    EXPECT_EQ(state.gameState_, GameState::Playing);
    run(logic.revealCell(1, 0, board, state));
    // Read after the first reveal, so that only the repeated one is measured.
    const int before = notifications;
    run(logic.revealCell(1, 0, board, state));
    EXPECT_EQ(notifications, before);
}

// The screen hears of a flood or a chord once, when every cell it opens is open.
TEST_F(Rules, AFloodOrAChordIsAnnouncedOnceWithTheBoardInItsFinalState) {
    load({"*.*.............",  //
          "................"},
         2);
    std::vector<int> openAtNotice;
    // Counts the open cells during the notice itself. A notice sent halfway through a flood would
    // record too small a number.
    QObject::connect(&board, &BoardService::changed,
                     [this, &openAtNotice] { openAtNotice.push_back(countState(CellState::Revealed)); });
    run(logic.revealCell(15, 29, board, state));
    ASSERT_EQ(openAtNotice.size(), 1u);
    // The cell (1,0) touches two mines, and its free neighbours all carry numbers, so no flood
    // spreads into it.
    EXPECT_EQ(openAtNotice[0], 480 - 3) << "the mines and the 2 between them stay closed";

    // A chord whose cells include one that floods on: still one notice.
    board.initializeBoard();
    load({"*..............."}, 1);
    // The cell shows 1, so it opens alone and leaves its neighbours for the chord.
    run(logic.revealCell(1, 0, board, state));
    run(logic.flagCell(0, 0, board, state));
    // Drops the notices of the reset, the load, the reveal and the flag, which also reached this
    // listener.
    openAtNotice.clear();
    // One flag matches the 1. The chord opens (2,0) and (2,1), which touch no mine, and the flood
    // from there opens the rest.
    run(logic.chordCell(1, 0, board, state));
    ASSERT_EQ(openAtNotice.size(), 1u);
    EXPECT_EQ(openAtNotice[0], 480 - 1);
}

TEST(ChangeAnnouncer, NestedBatchesAnnounceOnceAtTheOutermostCloseAndOnlyIfSomethingChanged) {
    int announced = 0;
    ChangeAnnouncer announcer([&] { ++announced; });
    announcer.changed();
    EXPECT_EQ(announced, 1) << "outside a batch at once";
    {
        ChangeAnnouncer::Batch outer(announcer);
        {
            ChangeAnnouncer::Batch inner(announcer);
            announcer.changed();
            announcer.changed();
        }
        EXPECT_EQ(announced, 1) << "held while the outer batch is open";
        announcer.changed();
    }
    // Three changes, two in the inner batch and one in the outer, add a single announcement: 1
    // becomes 2.
    EXPECT_EQ(announced, 2);
    { ChangeAnnouncer::Batch quiet(announcer); }
    EXPECT_EQ(announced, 2) << "a batch without changes says nothing";

    // A batch that outlives its announcer (a coroutine frame destroyed late) closes silently.
    auto gone = std::make_unique<ChangeAnnouncer>([&] { ++announced; });
    auto late = std::make_unique<ChangeAnnouncer::Batch>(*gone);
    // Leaves a change pending, so the late close would have something to announce. Without it the
    // batch would be silent anyway.
    gone->changed();
    // The announcer goes first on purpose; the batch must notice this and not call into it.
    gone.reset();
    late.reset();
    EXPECT_EQ(announced, 2);
}

TEST_F(Rules, ChordCountsFlagsBeforeOpening) {
    // The "2" at (1,1) has mines at (0,0) and (2,0).
    load({"*.*.............",  //
          "................"},
         2);
    // A numbered cell opens alone, so its eight neighbours are still closed when the chord is
    // tried.
    run(logic.revealCell(1, 1, board, state));
    ASSERT_EQ(board.getCellValue(1, 1), 2);
    run(logic.flagCell(0, 0, board, state));
    run(logic.chordCell(1, 1, board, state));
    EXPECT_EQ(board.getCellState(0, 1), CellState::Hidden) << "one flag on a 2 opens nothing";
    run(logic.flagCell(2, 0, board, state));
    run(logic.chordCell(1, 1, board, state));
    // The eight neighbours less the two flagged mines.
    for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}})
        EXPECT_EQ(board.getCellState(x, y), CellState::Revealed) << x << "," << y;
    EXPECT_EQ(state.gameState_, GameState::Playing);
}

TEST_F(Rules, ChordOverTwoWrongFlagsLosesOnceAndOpensEverything) {
    load({"*.*.............",  //
          "................"},
         2);
    run(logic.revealCell(1, 1, board, state));
    run(logic.flagCell(0, 1, board, state));  // wrong
    run(logic.flagCell(2, 1, board, state));  // wrong
    // Only the number of flags is compared with the 2, not their places, so the chord goes ahead
    // and opens both mines.
    run(logic.chordCell(1, 1, board, state));
    EXPECT_EQ(state.gameState_, GameState::Lost);
    // Two mines are hit in one chord, yet the game may end only once.
    ASSERT_EQ(state.saved.size(), 1u) << "the record is completed and saved once";
    EXPECT_TRUE(state.record_->isCompleted());
    EXPECT_FALSE(state.record_->isWin());
    EXPECT_EQ(state.mapCompletions, 0);
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 2}, {2, 2}})
        EXPECT_EQ(board.getCellState(x, y), CellState::Revealed) << x << "," << y;
}

TEST_F(Rules, FlagsMoveTheCountersWithoutALimit) {
    load({"*"}, 1);
    run(logic.flagCell(5, 5, board, state));
    run(logic.flagCell(6, 5, board, state));
    run(logic.flagCell(6, 5, board, state));  // already flagged: nothing
    EXPECT_EQ(state.flaggedCount_, 2);
    // One mine less two flags: the counter may go below zero.
    EXPECT_EQ(state.remainingMines_, -1);
    run(logic.unflagCell(5, 5, board, state));
    // The cell has no flag any more, so the counters must not move a second time.
    run(logic.unflagCell(5, 5, board, state));
    EXPECT_EQ(state.flaggedCount_, 1);
    EXPECT_EQ(state.remainingMines_, 0);
    EXPECT_EQ(board.getCellState(5, 5), CellState::Hidden);
}

TEST_F(Rules, WinNeedsEveryFreeCellOpenedAndAFlaggedFreeCellBlocksIt) {
    load({"*..............."}, 1);
    run(logic.revealCell(15, 29, board, state));  // opens everything but (0,0) and its border?
    // Everything free is open except what the flood could not reach; open the rest by hand,
    // but flag one free cell instead of opening it.
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            if (board.getCellState(x, y) == CellState::Hidden && !(x == 0 && y == 0) && !(x == 1 && y == 0))
                run(logic.revealCell(x, y, board, state));
    // The flood has already opened (1,0) through its empty neighbour (2,0). Setting the state
    // directly closes it again, which no rule of the game would do.
    if (board.getCellState(1, 0) == CellState::Revealed) board.setCellState(1, 0, CellState::Hidden);
    run(logic.flagCell(1, 0, board, state));
    // revealCell does not declare the win itself: every free cell was open after the flood, and
    // the game is still being played. The check has to be called separately.
    run(logic.checkGameCompletion(board, state));
    EXPECT_EQ(state.gameState_, GameState::Playing);
    run(logic.unflagCell(1, 0, board, state));
    run(logic.revealCell(1, 0, board, state));
    run(logic.checkGameCompletion(board, state));
    EXPECT_EQ(state.gameState_, GameState::Won);
    EXPECT_TRUE(state.record_->isWin());
    EXPECT_EQ(state.mapCompletions, 1);
    // Still blind although flagCell was used: placing a flag does not change the record's method,
    // updateMiningMethodForFlagAction does.
    EXPECT_EQ(state.battlefrontCompletions, std::vector<MiningMethod>{MiningMethod::blind});
    run(logic.checkGameCompletion(board, state));  // not playing any more: nothing
    EXPECT_EQ(state.saved.size(), 1u);
}

TEST_F(Rules, EndGameDoesNothingInReplayOrWithoutARecord) {
    load({"*"}, 1);
    state.replay_ = true;
    // In a replay the mine still loses the game on screen, but the record being replayed must not
    // be completed again.
    run(logic.revealCell(0, 0, board, state));
    EXPECT_EQ(state.gameState_, GameState::Lost);
    EXPECT_FALSE(state.record_->isCompleted());
    state.replay_ = false;
    state.record_.reset();
    // With no record there is nothing to complete. The empty list below covers this call and the
    // replay above.
    run(logic.endGame(state));
    EXPECT_TRUE(state.saved.empty());
}

TEST_F(Rules, AFlagActionTurnsTheRecordToFlagOnceAndSavesIt) {
    load({"*"}, 1);
    logic.updateMiningMethodForFlagAction(state);
    EXPECT_EQ(state.record_->miningMethod(), MiningMethod::flag);
    ASSERT_EQ(state.saved.size(), 1u);
    // The method is already flag, so there is nothing new to save.
    logic.updateMiningMethodForFlagAction(state);
    EXPECT_EQ(state.saved.size(), 1u);
}

TEST(Board, CountsHiddenCellsOnlyAndHitMineChecksBounds) {
    BoardServiceImpl board;
    int n = 0;
    // Stops after 403 cells, 3 flagged and 400 revealed, which leaves 480 - 403 = 77 hidden.
    for (int y = 0; y < kBoardHeight && n < 403; ++y)
        for (int x = 0; x < kBoardWidth && n < 403; ++x, ++n) board.setCellState(x, y, n < 3 ? CellState::Flagged : CellState::Revealed);
    EXPECT_EQ(board.unrevealedCount(), 77);
    LogicServiceImpl logic;
    logic.hitMine(-1, 40, board);  // outside: ignored, no crash
    board.initializeBoard();
    EXPECT_EQ(board.unrevealedCount(), 480);
}

// The count of free cells left, which decides a win, follows every change of a state or of the
// map under it, revealed cells whose map arrives afterwards included.
TEST(Board, KeepsCountOfFreeCellsLeftThroughEveryChange) {
    BoardServiceImpl board;
    // Recounts from the cells themselves, to compare with the total the board keeps. A flagged
    // free cell still counts as left.
    auto counted = [&] {
        int n = 0;
        for (int y = 0; y < kBoardHeight; ++y)
            for (int x = 0; x < kBoardWidth; ++x)
                n += board.getCellValue(x, y) != kMineValue && board.getCellState(x, y) != CellState::Revealed;
        return n;
    };
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(11);
    Grid grid(kBoardHeight, std::vector<int>(kBoardWidth, 0));
    for (int step = 0; step < 5000; ++step) {
        const int x = int(random() % kBoardWidth), y = int(random() % kBoardHeight);
        // About one step in 50 loads a map and one in 50 resets the board, so many state changes
        // build up in between.
        switch (random() % 50) {
            case 0:
                // The numbers need not fit the mines around them: the count depends only on
                // whether a cell is a mine.
                for (auto& row : grid)
                    for (int& v : row) v = random() % 4 == 0 ? kMineValue : int(random() % 9);
                board.loadMapToBoard(grid);
                break;
            case 1: board.initializeBoard(); break;
            // Often picks the state a cell already has, which must leave the count as it is.
            default: board.setCellState(x, y, int(random() % 3)); break;
        }
        ASSERT_EQ(board.safeCellsLeft(), counted()) << "step " << step;
    }
}

}  // namespace
