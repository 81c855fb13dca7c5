#pragma once
// Fixed rules of the campaign that several screens and services share.

namespace zelvar {

struct Constants {
    // Mines on a level. Newbie levels (below 0) start at 15 mines on level -15 and add 6 a
    // level (99 on level -1); anything below -15 also has 15. Ordinary levels start at 81 on
    // level 0 and add 6, 6, 3, 3, 3, 2, 2, 2 on the first eight steps, then 1 a step, so level
    // n >= 8 has n + 100 mines.
    static int calculateMineCount(int level);
};

}  // namespace zelvar
