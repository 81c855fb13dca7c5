// 3BV on small boards counted by hand: openings, numbers on no rim, and openings whose rims
// touch.
#include <gtest/gtest.h>

#include "core/game/board_value.h"

namespace zelvar {
namespace {

// A board from rows of '*' (mine) and '.' (free); the numbers are computed.
Grid board(const std::vector<std::string>& rows) {
    // Needs at least one row, and rows as long as the first, which alone sets the width.
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    Grid g(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width), 0));
    const auto mine = [&](int x, int y) {
        return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '*';
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (mine(x, y)) {
                g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = kMineValue;
                continue;
            }
            int n = 0;
            // The walk must get this board's size; with its default bounds, mine() would index
            // past the rows.
            forEachNeighbour(
                x, y, [&](int nx, int ny) { n += mine(nx, ny); }, width, height);
            g[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = n;
        }
    return g;
}

TEST(ThreeBv, CountedByHand) {
    // An opening, a connected area of zeros with its rim of numbers, counts 1, and so does each
    // number on no rim. In ".*..", "....", "..*." the zeros (3,0) and (0,2) make two openings; the
    // 1s at (0,0) and (3,2) touch no zero, giving 4.
    const struct {
        const char* name;
        std::vector<std::string> rows;
        int value;
    } cases[] = {
        {"no mine: one opening", {"...", "...", "..."}, 1},
        {"a mine in the middle: eight lone numbers", {"...", ".*.", "..."}, 8},
        {"two corner openings and two lone numbers", {".*..", "....", "..*."}, 4},
        {"two openings whose rims share the middle 2", {"..*", "...", "*.."}, 2},
        {"openings left and right, a lone 2 between two mines", {"...*...", ".......", "...*..."}, 3},
        {"a wall of two mines: two openings and a lone 1 below it", {"..*..", "..*..", "....."}, 3},
        {"narrow board: two openings, a lone 2 in the middle", {"..*..", ".....", "..*.."}, 3},
        {"openings cut by a column, two lone numbers in it", {"...*...", ".......", "...*...", "......."}, 4},
        {"a row of numbers between mine pairs keeps the openings apart",
         {"...*...", "...*...", ".......", "...*...", "...*..."},
         3},
        {"four lone 3s between five mines", {"..*.*..", "...*...", "..*.*.."}, 6},
        {"one free cell among mines", {"*.", "**"}, 1},
        {"all mines", {"**", "**"}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(threeBv(board(c.rows)), c.value) << c.name;
}

TEST(ThreeBv, SolvedCountsWholeOpeningsAndOpenLoneNumbers) {
    const Grid g = board({"..*", "...", "*.."});  // two openings sharing the middle 2
    // With no cell open, nothing counts as solved.
    EXPECT_EQ(solvedThreeBv(g, [](int, int) { return false; }), 0);
    // The top-left opening: (0,0), (1,0), (0,1), (1,1).
    const auto topLeft = [](int x, int y) { return x <= 1 && y <= 1; };
    // The shared 2 at (1,1) is open, but the other opening still has closed cells and adds
    // nothing; nor does the 2 count by itself, as it lies on a rim.
    EXPECT_EQ(solvedThreeBv(g, topLeft), 1);
    // Opening every free cell gives the board's full value, 2.
    EXPECT_EQ(solvedThreeBv(g, [&](int x, int y) { return g[y][x] != kMineValue; }), 2);
}

}  // namespace
}  // namespace zelvar
