/*
 * Tells whether the numbers on show in a partly opened minefield fix the closed cells beside them.
 * isFullySolvable first has applyDeterministicLogic write the certain deductions into _grid,
 * sweeping with _numberCellStep until a sweep changes nothing. The closed cells still touching a
 * number then become numbered search variables, the numbers become constraints, and _search counts
 * the arrangements that meet them all. Deductions overwrite the grid, so a later call starts from
 * where the earlier one ended.
 */
#include "core/game/mine_solver.h"

#include <algorithm>

#include "core/util/errors.h"

namespace zelvar {

namespace {
bool validSize(const Grid& g, int width, int height) {
    if (static_cast<int>(g.size()) != height) return false;
    return std::all_of(g.begin(), g.end(), [&](const auto& row) { return static_cast<int>(row.size()) == width; });
}
}  // namespace

MineSolver::MineSolver(int width, int height, Grid grid, std::optional<Grid> numbers)
    : _width(width), _height(height), _grid(std::move(grid)), _numbers(std::move(numbers)) {
    // The checks read _grid, since the parameter has already been moved from. Sizes must be
    // settled before the loop below indexes by width and height.
    if (width <= 0 || height <= 0 || !validSize(_grid, width, height))
        throw ArgumentError(QStringLiteral("求解器网格尺寸不符"));
    if (_numbers && !validSize(*_numbers, width, height)) throw ArgumentError(QStringLiteral("求解器数字网格尺寸不符"));
    _mineMarks.assign(static_cast<std::size_t>(height), std::vector<bool>(static_cast<std::size_t>(width), false));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = _grid[y][x];
            // Code 11 is refused too: kFreeUnread may arise only from the solver's own deductions.
            if (c < kUnknown || c > kDeducedMine) throw ArgumentError(QStringLiteral("求解器网格含有无效代码"));
            // isKnownMine does not look for code 9 in the grid, so a given mine counts only
            // through this mark.
            if (c == kGivenMine) _mineMarks[y][x] = true;
        }
}

bool MineSolver::isFullySolvable() {
    if (!applyDeterministicLogic()) return false;
    const auto front = frontier();
    // No number touches a closed cell. The answer is true even if closed cells remain elsewhere.
    if (front.empty()) return true;

    const auto unknowns = frontierUnknowns(front);
    if (unknowns.empty()) return true;
    std::vector<int> indexOf(static_cast<std::size_t>(_width * _height), -1);
    for (std::size_t i = 0; i < unknowns.size(); ++i)
        indexOf[static_cast<std::size_t>(unknowns[i].second * _width + unknowns[i].first)] = static_cast<int>(i);

    std::vector<Constraint> constraints;
    for (const auto& [x, y] : front) {
        Constraint c;
        int known = 0;
        _forNeighbours(x, y, [&](int nx, int ny) {
            if (_grid[ny][nx] == kUnknown) c.cells.push_back(indexOf[static_cast<std::size_t>(ny * _width + nx)]);
            else if (isKnownMine(nx, ny)) ++known;
        });
        // _hasUniqueSolution dereferences the largest cell index, so an empty list must not reach
        // it.
        if (c.cells.empty()) continue;
        // A 3 with one known mine beside it leaves 2 for its closed cells.
        c.mines = _grid[y][x] - known;
        constraints.push_back(std::move(c));
    }
    return _hasUniqueSolution(static_cast<int>(unknowns.size()), constraints);
}

// Ends because a change always turns an unknown cell into something else and nothing turns one
// back. Sweeps work in place, so a number opened further along is used in the same sweep.
bool MineSolver::applyDeterministicLogic() {
    for (;;) {
        bool changed = false;
        for (int y = 0; y < _height; ++y)
            for (int x = 0; x < _width; ++x) {
                if (_grid[y][x] < 0 || _grid[y][x] > 8) continue;
                const int step = _numberCellStep(x, y);
                if (step < 0) return false;
                if (step > 0) changed = true;
            }
        if (!changed) return true;
    }
}

int MineSolver::_numberCellStep(int x, int y) {
    const int d = _grid[y][x];
    std::vector<std::pair<int, int>> unknowns;
    int known = 0;
    _forNeighbours(x, y, [&](int nx, int ny) {
        if (_grid[ny][nx] == kUnknown) unknowns.emplace_back(nx, ny);
        else if (isKnownMine(nx, ny)) ++known;
    });
    if (d < known) return -1;
    const int n = static_cast<int>(unknowns.size());
    if (n == 0) return 0;
    int changes = 0;
    // With d = 3, one known mine and two closed cells, 3 - 1 = 2, so both are mines.
    if (d - known == n) {
        for (const auto& [ux, uy] : unknowns)
            if (!_mineMarks[uy][ux]) {
                _mineMarks[uy][ux] = true;
                _grid[uy][ux] = kDeducedMine;
                ++changes;
            }
        return changes;
    }
    if (known == d) {
        for (const auto& [ux, uy] : unknowns) {
            if (_grid[uy][ux] != kUnknown) continue;
            if (_numbers) {
                const int shown = (*_numbers)[uy][ux];
                if (shown < 0 || shown > 8) return -1;  // the layout has a mine where logic says free
                _grid[uy][ux] = shown;
            } else {
                // Code 11 is neither unknown nor within 0..8, so the cell leaves the frontier and
                // is never used as a number.
                _grid[uy][ux] = kFreeUnread;
            }
            ++changes;
        }
        return changes;
    }
    // A number that misses more mines than it has closed cells also ends here. If it stays so, the
    // search finds no arrangement and isFullySolvable answers false.
    return 0;
}

std::vector<std::pair<int, int>> MineSolver::frontier() const {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < _height; ++y)
        for (int x = 0; x < _width; ++x) {
            if (_grid[y][x] < 0 || _grid[y][x] > 8) continue;
            bool touches = false;
            _forNeighbours(x, y, [&](int nx, int ny) { touches = touches || _grid[ny][nx] == kUnknown; });
            if (touches) out.emplace_back(x, y);
        }
    return out;
}

std::vector<std::pair<int, int>> MineSolver::frontierUnknowns(const std::vector<std::pair<int, int>>& front) const {
    std::vector<std::pair<int, int>> out;
    std::vector<bool> seen(static_cast<std::size_t>(_width * _height), false);
    for (const auto& [x, y] : front)
        _forNeighbours(x, y, [&](int nx, int ny) {
            const auto i = static_cast<std::size_t>(ny * _width + nx);
            if (_grid[ny][nx] == kUnknown && !seen[i]) {
                seen[i] = true;
                out.emplace_back(nx, ny);
            }
        });
    return out;
}

bool MineSolver::_hasUniqueSolution(int n, const std::vector<Constraint>& constraints) {
    if (constraints.empty()) return true;
    // A constraint can be checked once its highest variable is decided.
    _closingAt.assign(static_cast<std::size_t>(n) + 1, {});
    for (std::size_t c = 0; c < constraints.size(); ++c) {
        const int last = *std::max_element(constraints[c].cells.begin(), constraints[c].cells.end());
        // Cells {0, 2, 3} go into slot 4, checked as soon as variables 0 to 3 are set.
        _closingAt[static_cast<std::size_t>(last) + 1].push_back(static_cast<int>(c));
    }
    _assignment.assign(static_cast<std::size_t>(n), false);
    _solutions = 0;
    _nodes = 0;
    _search(0, n, constraints);
    // Tested before the count: a search cut short may have found one arrangement and missed a
    // second.
    if (_nodes > kMaxSearchNodes) return false;  // not proven either way
    return _solutions == 1;
}

void MineSolver::_search(int k, int n, const std::vector<Constraint>& constraints) {
    if (_solutions >= kSolutionCap || ++_nodes > kMaxSearchNodes) return;
    if (k == n) {
        // Every constraint has closed on the way down, so the assignment satisfies them all.
        ++_solutions;
        return;
    }
    const auto partiallyValid = [&](int depth) {
        // Constraints closing at this depth use only variables below it, so leftover values
        // further on are not read.
        for (int c : _closingAt[static_cast<std::size_t>(depth)]) {
            int mines = 0;
            for (int v : constraints[static_cast<std::size_t>(c)].cells) mines += _assignment[static_cast<std::size_t>(v)];
            if (mines != constraints[static_cast<std::size_t>(c)].mines) return false;
        }
        return true;
    };
    for (const bool mine : {true, false}) {
        _assignment[static_cast<std::size_t>(k)] = mine;
        if (partiallyValid(k + 1)) _search(k + 1, n, constraints);
        // Once a limit is reached, every level on the way back up stops here as well.
        if (_solutions >= kSolutionCap || _nodes > kMaxSearchNodes) break;
    }
    _assignment[static_cast<std::size_t>(k)] = false;
}

}  // namespace zelvar
