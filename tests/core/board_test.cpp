// The board's vocabulary: the level as shown and the neighbour walk every rule relies on.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/records/board.h"

namespace zelvar {
namespace {

TEST(Board, LevelsAsThePlayerReadsThem) {
    // Negative levels are the newbie run and show as level + 16, the others as level + 1, so both
    // -15 and 0 read as 1.
    const struct { int level, shown; } cases[] = {{-15, 1}, {-13, 3}, {-1, 15}, {0, 1}, {1, 2}, {98, 99}, {371, 372}};
    for (const auto& c : cases) EXPECT_EQ(displayLevel(c.level), c.shown) << "level " << c.level;
}

TEST(Board, FirstLevels) {
    EXPECT_EQ(firstLevel(false), 0);
    EXPECT_EQ(firstLevel(true), -15);
    for (int level : {-15, 0}) EXPECT_TRUE(isFirstLevel(level)) << level;
    for (int level : {-14, -1, 1}) EXPECT_FALSE(isFirstLevel(level)) << level;
}

TEST(Board, NeighboursStayOnTheBoardInReadingOrder) {
    const struct {
        int x, y;
        std::size_t count;
    } cases[] = {{0, 0, 3}, {15, 29, 3}, {0, 10, 5}, {7, 0, 5}, {15, 10, 5}, {7, 10, 8}};
    // A corner has 3 neighbours, an edge cell 5, an inner cell 8.
    for (const auto& c : cases) {
        std::vector<std::pair<int, int>> seen;
        forEachNeighbour(c.x, c.y, [&](int nx, int ny) { seen.emplace_back(nx, ny); });
        EXPECT_EQ(seen.size(), c.count) << c.x << "," << c.y;
        for (auto [nx, ny] : seen) {
            EXPECT_TRUE(isOnBoard(nx, ny));
            EXPECT_LE(std::abs(nx - c.x), 1);
            EXPECT_LE(std::abs(ny - c.y), 1);
        }
        // The comparator swaps each pair to (y, x), so rows compare before columns.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](auto a, auto b) {
            return std::pair(a.second, a.first) < std::pair(b.second, b.first);
        })) << "rows from the top, then columns from the left";
        // A sorted list may still hold equal neighbours; the set shrinks if a cell was visited
        // twice.
        EXPECT_EQ(std::set(seen.begin(), seen.end()).size(), seen.size());
    }
    // Cell (1,1) is a corner of a 2 by 2 board, hence 3; under the default bounds used above it
    // would have all 8.
    int onSmall = 0;
    forEachNeighbour(
        1, 1, [&](int, int) { ++onSmall; }, 2, 2);
    EXPECT_EQ(onSmall, 3) << "a smaller board bounds the walk";
}

}  // namespace
}  // namespace zelvar
