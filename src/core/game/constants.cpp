/*
 * Works out a level's mine count by formula below level 0, by table up to level 8 and by formula
 * above.
 */
#include "core/game/constants.h"

#include <algorithm>
#include <climits>

namespace zelvar {

int Constants::calculateMineCount(int level) {
    // Level -10 gives 15 + 6 * 5 = 45.
    if (level < 0) return level < -15 ? 15 : 15 + 6 * (level + 15);
    static constexpr int kFirstLevels[] = {81, 87, 93, 96, 99, 102, 104, 106, 108};
    if (level <= 8) return kFirstLevels[level];
    // n + 100, kept inside int for absurd levels.
    return static_cast<int>(std::min<long long>(static_cast<long long>(level) + 100, INT_MAX));
}

}  // namespace zelvar
