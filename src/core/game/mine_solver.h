#pragma once
// MineSolver judges one partly opened minefield: can the numbers on show be worked out without
// a guess? It runs in two stages.
//
//  1. Single-cell deductions, repeated until nothing changes. An opened number that already
//     touches as many known mines as it shows makes all its other closed neighbours free; one
//     whose closed neighbours are exactly the mines it still misses makes them all mines.
//  2. For what is left on the frontier (opened numbers next to closed cells), a backtracking
//     search lists the arrangements of mines in the closed frontier cells that satisfy every
//     number. The position counts as solvable only when exactly one arrangement exists.
//
// Grid codes: -1 closed and unknown, 0..8 an opened number, 9 a mine the caller knows, 10 a
// mine the solver deduced. A solver is asked once and then discarded.
//
// A cell that stage 1 finds free is opened, and an opened cell is only worth something if its
// number is the real one. When the caller knows the layout it passes the number grid (as made
// by MapData::gridFromMines) and opened cells show their true numbers, exactly as the player
// would see them. Without it the solver cannot know what such a cell would show; it then
// records the cell as free but never reads a number from it (it does not make one up from the
// mines it happens to know, which would let it "open" its way through any position).
//
// The verdict concerns the frontier it is given: a unique arrangement there does not mean the
// cells behind the frontier can be reached without a guess. The map generator's no-guess check
// (no_guess_check.h) plays the whole game; it uses this solver's first stage on the opening.
#include <optional>
#include <utility>
#include <vector>

#include "core/records/map_data.h"

namespace zelvar {

class MineSolver {
public:
    static constexpr int kUnknown = -1;
    static constexpr int kGivenMine = 9;
    static constexpr int kDeducedMine = 10;
    // Internal: deduced free while its number is not known (only without a number grid).
    static constexpr int kFreeUnread = 11;
    // The search gives up (answers "not solvable") after this many nodes.
    static constexpr long kMaxSearchNodes = 2'000'000;
    static constexpr int kSolutionCap = 10;

    struct Constraint {
        std::vector<int> cells;  // indices into the ordered unknown frontier cells
        int mines = 0;
    };

    // `grid`: height rows of width codes. `numbers`: the layout's full number grid (0..8, 9 a
    // mine) when the caller knows it. Throws ArgumentError when the sizes do not match or a
    // code is not one of -1, 0..8, 9, 10.
    MineSolver(int width, int height, Grid grid, std::optional<Grid> numbers = std::nullopt);

    bool isFullySolvable();
    // Single-cell deductions until a pass changes nothing; false on a contradiction.
    bool applyDeterministicLogic();

    // Opened cells next to unknown cells, rows from the top, as (x, y).
    std::vector<std::pair<int, int>> frontier() const;
    // The unknown cells next to `frontier`, in frontier order, each once.
    std::vector<std::pair<int, int>> frontierUnknowns(const std::vector<std::pair<int, int>>& frontier) const;

    int width() const { return _width; }
    int height() const { return _height; }
    // The solver's current grid (deductions written in).
    const Grid& grid() const { return _grid; }
    bool isKnownMine(int x, int y) const { return _grid[y][x] == kDeducedMine || _mineMarks[y][x]; }

private:
    // Number-cell step; returns changes made, or -1 on a contradiction.
    int _numberCellStep(int x, int y);
    bool _hasUniqueSolution(int n, const std::vector<Constraint>& constraints);
    void _search(int k, int n, const std::vector<Constraint>& constraints);

    template <class F>
    void _forNeighbours(int x, int y, F&& f) const {
        forEachNeighbour(x, y, std::forward<F>(f), _width, _height);
    }

    int _width;
    int _height;
    Grid _grid;
    std::optional<Grid> _numbers;
    std::vector<std::vector<bool>> _mineMarks;

    // Search state.
    std::vector<bool> _assignment;
    std::vector<std::vector<int>> _closingAt;  // constraints whose last variable is k - 1, by k
    int _solutions = 0;
    long _nodes = 0;
};

}  // namespace zelvar
