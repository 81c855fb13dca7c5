/*
 * Checks MineSolver's verdicts, deductions and argument checks on boards small enough to solve by
 * hand. Grids are written row by row, so a cell is grid[y][x], while pairs and comments give (x,
 * y). applyDeterministicLogic changes the solver's own grid, which the tests then read back
 * through grid().
 */
#include <gtest/gtest.h>

#include "core/game/mine_solver.h"
#include "core/util/errors.h"

using namespace zelvar;

namespace {
constexpr int U = MineSolver::kUnknown;
constexpr int M = MineSolver::kGivenMine;

// Takes the size from the grid itself, so g needs at least one row; tests of mismatched sizes call
// the constructor directly.
MineSolver solverOf(const Grid& g, std::optional<Grid> numbers = std::nullopt) {
    return MineSolver(static_cast<int>(g[0].size()), static_cast<int>(g.size()), g, std::move(numbers));
}
}  // namespace

TEST(MineSolver, VerdictsOnSmallPositions) {
    const struct {
        const char* name;
        Grid grid;
        bool solvable;
    } cases[] = {
        {"no opened number: nothing to examine", {{U, M, U}, {U, U, M}}, true},
        {"a 1 with one unknown neighbour", {{U, 1}}, true},
        {"a 1 beside two unknowns nothing else touches", {{U, 1, U}}, false},
        {"a 2 with three known mines around it", {{M, M, M}, {U, 2, U}}, false},
        {"1-2-1 under a row of three: one arrangement", {{U, U, U}, {1, 2, 1}}, true},
        {"1-1 under a row of three: two arrangements", {{U, U, U}, {1, 1, U}}, false},
    };
    // For 1-2-1 under a, b, c: a+b=1 and a+b+c=2 give c=1, then b+c=1 gives b=0 and a=1.
    for (const auto& c : cases) {
        auto solver = solverOf(c.grid);
        EXPECT_EQ(solver.isFullySolvable(), c.solvable) << c.name;
    }
}

TEST(MineSolver, ContradictionIsReportedByTheDeterministicStage) {
    // Three mines already exceed the 2. False means contradiction here; a position that is merely
    // undecided returns true.
    auto solver = solverOf({{M, M, M}, {U, 2, U}});
    EXPECT_FALSE(solver.applyDeterministicLogic());
}

TEST(MineSolver, ADeducedMineLetsNeighbouringNumbersOpenCellsInTheNextPass) {
    // Layout: one mine at (1,0) on a 3 x 3 board. The player sees the 1s at (0,0), (0,1), (1,1).
    const Grid numbers = {{1, M, 1}, {1, 1, 1}, {0, 0, 0}};
    auto solver = solverOf({{1, U, U}, {1, 1, U}, {U, U, U}}, numbers);
    // The 1 at (0,0) has one unknown neighbour, so (1,0) is a mine. That satisfies the 1 at (1,1),
    // which frees its other neighbours.
    ASSERT_TRUE(solver.applyDeterministicLogic());
    EXPECT_EQ(solver.grid()[0][1], MineSolver::kDeducedMine);
    // Everything else opened, each cell showing its real number.
    EXPECT_EQ(solver.grid(), (Grid{{1, MineSolver::kDeducedMine, 1}, {1, 1, 1}, {0, 0, 0}}));
    auto again = solverOf({{1, U, U}, {1, 1, U}, {U, U, U}}, numbers);
    EXPECT_TRUE(again.isFullySolvable());
}

TEST(MineSolver, NeverMakesUpTheNumberOfACellItOpens) {
    // [0, ?, ?, 1, ?]: the 0 frees (1,0), but what (1,0) shows depends on (2,0). Reading a
    // made-up 0 there would "open" (2,0), which may well be the mine.
    auto blind = solverOf({{0, U, U, 1, U}});
    ASSERT_TRUE(blind.applyDeterministicLogic());
    EXPECT_EQ(blind.grid()[0][1], MineSolver::kFreeUnread);
    EXPECT_EQ(blind.grid()[0][2], U);
    EXPECT_FALSE(blind.isFullySolvable());  // the 1 still has two candidates

    // With the layout's numbers (mine at (2,0)) the opened cell shows 1, which settles it.
    auto seeing = solverOf({{0, U, U, 1, U}}, Grid{{0, 1, M, 1, 0}});
    EXPECT_TRUE(seeing.isFullySolvable());
    EXPECT_EQ(seeing.grid(), (Grid{{0, 1, MineSolver::kDeducedMine, 1, 0}}));
}

TEST(MineSolver, GathersFrontierUnknownsInFrontierOrderOnce) {
    const auto solver = solverOf({{1, 1, U, U}, {U, U, U, U}});
    const auto front = solver.frontier();
    // Row order would put (2,0) first; it comes third because (0,0) contributes its unknowns
    // before (1,0) does.
    EXPECT_EQ(front, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(solver.frontierUnknowns(front), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 0}, {2, 1}}));
}

TEST(MineSolver, RefusesGridsOfTheWrongShapeOrWithUnknownCodes) {
    EXPECT_THROW(MineSolver(3, 2, Grid{{U, U, U}}), ArgumentError);
    EXPECT_THROW(MineSolver(2, 1, Grid{{U, U, U}}), ArgumentError);
    EXPECT_THROW(MineSolver(2, 1, Grid{{U, 12}}), ArgumentError);
    EXPECT_THROW(MineSolver(2, 1, Grid{{U, 1}}, Grid{{0}}), ArgumentError);
}
