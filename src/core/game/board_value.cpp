/*
 * Counts the clicks a board needs and how many of them a position has already earned, through one
 * shared walk over the grid. The walk flood-fills the openings first, since only then is it known
 * which numbers lie on no rim, and reports openings and leftover numbers through two callbacks.
 * The two public functions differ just in what those callbacks count.
 */
#include "core/game/board_value.h"

#include <vector>

namespace zelvar {
namespace {

// Walks the board once: each opening with the cells it opens (zeros and rim), then each cell
// that no opening opens. `opening(cells)` is called per opening, `single(x, y)` per other
// non-mine cell.
template <class Opening, class Single>
void walkClicks(const Grid& grid, Opening&& opening, Single&& single) {
    const int height = static_cast<int>(grid.size());
    // The first row sets the width, so the rows must be equally long; an empty grid gives 0
    // clicks.
    const int width = height ? static_cast<int>(grid[0].size()) : 0;
    std::vector<std::vector<bool>> opened(static_cast<std::size_t>(height),
                                          std::vector<bool>(static_cast<std::size_t>(width), false));
    const auto value = [&](int x, int y) { return grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; };
    const auto seen = [&](int x, int y) { return opened[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; };
    const auto mark = [&](int x, int y) { opened[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true; };

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (value(x, y) != 0 || seen(x, y)) continue;
            std::vector<std::pair<int, int>> cells{{x, y}};
            mark(x, y);
            // The list is both the queue and the result and grows during the loop. That is why it
            // is walked by index and the pair is copied out: emplace_back may move the storage.
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const auto [cx, cy] = cells[i];
                if (value(cx, cy) != 0) continue;  // a rim number: opened, not spreading
                forEachNeighbour(
                    cx, cy,
                    [&](int nx, int ny) {
                        if (seen(nx, ny)) return;
                        // Marking on entry keeps a cell from being queued twice; a number on the
                        // rim of two openings goes to the one found first.
                        mark(nx, ny);
                        cells.emplace_back(nx, ny);
                    },
                    width, height);
            }
            opening(cells);
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (value(x, y) != kMineValue && !seen(x, y)) single(x, y);
}

}  // namespace

int threeBv(const Grid& grid) {
    int clicks = 0;
    walkClicks(
        grid, [&](const auto&) { ++clicks; }, [&](int, int) { ++clicks; });
    return clicks;
}

int solvedThreeBv(const Grid& grid, const std::function<bool(int, int)>& isOpen) {
    int solved = 0;
    walkClicks(
        grid,
        [&](const std::vector<std::pair<int, int>>& cells) {
            for (const auto& [x, y] : cells)
                if (!isOpen(x, y)) return;
            ++solved;
        },
        [&](int x, int y) { solved += isOpen(x, y) ? 1 : 0; });
    return solved;
}

}  // namespace zelvar
