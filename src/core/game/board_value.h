#pragma once
// 3BV, the board's value: the fewest left clicks that clear a board without flags. Each
// opening (a connected region of cells with no mine around them, which one click opens with
// its rim of numbers) counts one, and so does each number that lies on no opening's rim. It is
// what competitive players compare speed and efficiency against.
#include <functional>

#include "core/records/map_data.h"

namespace zelvar {

// The 3BV of a board of values (0..8, kMineValue for a mine); any size.
int threeBv(const Grid& grid);

// How much of the 3BV a position has cleared: an opening counts once all its cells are open,
// a number off every rim once it is open. `isOpen(x, y)` tells an open cell.
int solvedThreeBv(const Grid& grid, const std::function<bool(int, int)>& isOpen);

}  // namespace zelvar
