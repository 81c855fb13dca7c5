/*
 * Pins the mine count to the level, from the newbie levels to the limits of int.
 */
#include <gtest/gtest.h>

#include "core/game/constants.h"

using namespace zelvar;

TEST(MineCountSchedule, FollowsTheLevelTable) {
    const struct {
        int level, mines;
    } cases[] = {
        {-1000, 15}, {-16, 15}, {-15, 15}, {-14, 21}, {-2, 93}, {-1, 99},         // newbie: +6 a level
        {0, 81},     {1, 87},   {2, 93},   {3, 96},   {4, 99},  {5, 102},         // +6 twice, +3 three times
        {6, 104},    {7, 106},  {8, 108},  {9, 109},  {10, 110}, {20, 120},       // +2 three times, then +1
        {100, 200},  {200, 300}, {371, 471}, {372, 472}, {1000000, 1000100},
    };
    // Level 5, for example, has 81 + 2·6 + 3·3 = 102 mines.
    for (const auto& c : cases) EXPECT_EQ(Constants::calculateMineCount(c.level), c.mines) << "level " << c.level;
}

TEST(MineCountSchedule, NeverOverflowsOnAbsurdLevels) {
    // High levels have level + 100 mines, which would overflow here; the result stops at the
    // largest int.
    EXPECT_EQ(Constants::calculateMineCount(2147483647), 2147483647);
    EXPECT_EQ(Constants::calculateMineCount(-2147483647 - 1), 15);
}
