// How we make sure a map never needs a guess
// ===========================================
//
// The player's first click opens a cell with no mine around it, and the game floods open the
// empty area and its numbered border. From then on the player sees two things: the number on
// every opened cell, and how many mines the board holds (the counter). The check plays
// the game as a careful player would: it opens a cell only when no arrangement of mines that
// agrees with every visible number and with the counter puts a mine there, and it marks a mine
// only when every such arrangement does. When it opens a cell it reads the cell's number from
// the layout, exactly what the game would show. If this player opens every free cell, the map
// passes.
//
// Why that means no guess is ever needed. A cell proven free stays free whatever else the
// player learns later: more knowledge only throws arrangements out, never brings one back. So
// whatever order a real player works in, every cell our careful player proved free is still
// provable when the real player gets there, and the real player can always follow the same
// road to the last free cell. The check never looks at where the mines really are to decide
// anything; the layout is consulted only for numbers of opened cells and for the end of the
// game.
//
// What the careful player deduces, cheapest first. The later rules are only tried when the
// earlier ones are stuck.
//
//  1. One number. Take an opened number, subtract the proven mines around it: that is how many
//     mines its closed, undecided neighbours still hold. If none, they are all free. If as many
//     as there are such neighbours, they are all mines.
//
//  2. Two numbers. Two opened numbers A and B near each other share some undecided cells. Say
//     A still needs a mines and B needs b, and B alone touches k undecided cells. The shared
//     cells hold at most a of B's mines, so B's own cells hold at least b - a; if b - a = k,
//     every cell only B touches is a mine, the shared cells hold exactly a, and every cell only
//     A touches is free. This covers the familiar patterns: the 1-1 along a wall, the 1-2-1 and
//     1-2-2-1, a number whose undecided cells include all of another's.
//
//  3. Every arrangement. The undecided cells next to opened numbers form groups: two cells are
//     in the same group when a chain of numbers links them. For each group we list every way to
//     put mines into it that satisfies all its numbers, and for each cell note with which mine
//     totals of the group it can be a mine and with which it can be free. Undecided cells that
//     touch no number (the "inside") can hold anything; only the counter limits them. A global
//     arrangement picks one arrangement per group and a number of mines inside, adding up to
//     the counter. A cell is free when no global arrangement makes it a mine, a mine when none
//     makes it free; the inside as a whole is decided the same way. This is exact: a cell the
//     player could prove with any reasoning at all is proven here, because "provable" means
//     exactly "the same in every arrangement that fits what is visible". When the counter
//     leaves room for any combination of groups, with mines and free cells inside to spare,
//     each group stands alone and its listing stops as soon as every one of its cells has been
//     seen both as a mine and as free.
//
// The opening (the first click and what single numbers settle around it) is worked out by the
// mine solver's first stage (mine_solver.h), reading the real numbers; rules 1 to 3 take over
// from there.
//
// Rules 1 and 2 are special cases of rule 3, so every stage concludes only what holds in every
// arrangement; each is sound on its own. Listing arrangements can explode on a long, loose
// frontier, so each group's search has a budget. A group whose search runs out is treated as
// if anything were possible in it (all its totals and both states of each cell): that can only
// hide conclusions, never invent one. The answer is then "not proven", never "solvable".
//
// Repairs. A random layout often leaves the careful player stuck: the map, as drawn, needs a
// guess. Instead of throwing it away, we move mines, keeping their number and never putting one
// into the 3 x 3 block of the first click. We try the smallest change first, so the map stays
// as random-looking as it can:
//
//  - Move one mine. Take a mine from a closed cell beside the opened area and put it on a
//    random closed free cell, or take a random closed mine and put it beside the opened area.
//    Keep the move if one of the number rules (1 or 2) now gets the player going; otherwise
//    undo it and try another, a dozen times at most.
//  - Clear a number: pick an opened number beside undecided cells and move all the mines out
//    of those cells, into closed cells far from anything opened. The number now says its
//    undecided neighbours are all free, so the game goes on for certain. We choose the number
//    that needs the fewest mines moved.
//  - Fill a number: when there are not enough free cells left to take those mines (a dense
//    board), make all of its undecided neighbours mines instead, taking the mines from far
//    away.
//  - When no closed cell is left to trade with, trade with cells the player already knows: a
//    proven mine elsewhere becomes free and undecided again, or, as a last resort, the mine
//    goes to an opened cell and the game starts over.
//  - A closed pocket walled in by proven mines and touching no number: one of the wall's mines
//    moves into the pocket, so the opened number beside the wall now shows a way in.
//
// A repair changes numbers the player read earlier, so the deductions made before it may no
// longer hold. A layout is therefore accepted only when one whole game, from the first click,
// went through without any repair. The generator keeps repairing and replaying until that
// happens, or gives up on the attempt.

#include "core/game/no_guess_check.h"

#include <algorithm>
#include <bitset>
#include <cassert>
#include <numeric>

#include "core/game/mine_solver.h"

namespace zelvar {

namespace {

constexpr std::uint32_t kCentre = 1u << 4;

// The cell of bit `b` of a 3 x 3 mask around `cell`.
inline int cellOfLocal(int cell, int b) {
    return cell + (b / 3 - 1) * CellSet::kStride + (b % 3 - 1);
}

// 3 x 3 masks placed in a 7 x 7 frame centred on the first cell of a pair: bit (3 + dy) * 7 +
// (3 + dx). A neighbour set of a cell up to two steps away stays inside the frame, so the
// shifted masks never wrap.
struct FrameTable {
    std::array<std::uint64_t, 512> spread{};
    constexpr FrameTable() {
        for (int m = 0; m < 512; ++m)
            for (int b = 0; b < 9; ++b)
                if (m >> b & 1) spread[m] |= std::uint64_t{1} << ((3 + b / 3 - 1) * 7 + (3 + b % 3 - 1));
    }
};
constexpr FrameTable kFrame;

inline std::uint64_t shiftFrame(std::uint64_t m, int s) {
    return s >= 0 ? m << s : m >> -s;
}

using Totals = std::bitset<CellSet::kBits + 1>;

Totals sumset(const Totals& a, const Totals& b) {
    Totals out;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k]) out |= b << k;
    return out;
}

}  // namespace

// One group of undecided frontier cells with the numbers that constrain them, and the search
// over its arrangements.
struct PlayerSimulation::Group {
    std::vector<int> cells;                 // variable -> cell, in search order
    std::vector<int> need;                  // per constraint: mines still needed
    std::vector<std::vector<int>> conVars;  // per constraint: its variables
    std::vector<std::vector<int>> varCons;  // per variable: its constraints

    // Search results.
    bool withTotals = false;
    long budget = 0;
    long nodes = 0;
    bool outOfBudget = false;
    bool finished = false;
    long solutions = 0;
    std::vector<std::uint8_t> canMine, canFree;  // without totals
    int undecided = 0;                           // variables not yet seen both ways
    std::vector<Totals> mineTotals, freeTotals;  // with totals: the group totals per state
    Totals totals;

    std::vector<int> count, left;
    std::vector<std::uint8_t> value;

    void search(bool totalsNeeded, long nodeBudget) {
        const int n = static_cast<int>(cells.size());
        withTotals = totalsNeeded;
        budget = nodeBudget;
        count.assign(need.size(), 0);
        left.resize(need.size());
        for (std::size_t c = 0; c < need.size(); ++c) left[c] = static_cast<int>(conVars[c].size());
        value.assign(static_cast<std::size_t>(n), 0);
        if (withTotals) {
            mineTotals.assign(static_cast<std::size_t>(n), Totals());
            freeTotals.assign(static_cast<std::size_t>(n), Totals());
        } else {
            canMine.assign(static_cast<std::size_t>(n), 0);
            canFree.assign(static_cast<std::size_t>(n), 0);
            undecided = n;
        }
        dfs(0, 0);
    }

    void record(int mines) {
        ++solutions;
        const int n = static_cast<int>(cells.size());
        if (withTotals) {
            totals.set(static_cast<std::size_t>(mines));
            for (int p = 0; p < n; ++p)
                (value[static_cast<std::size_t>(p)] ? mineTotals : freeTotals)[static_cast<std::size_t>(p)].set(
                    static_cast<std::size_t>(mines));
            return;
        }
        for (int p = 0; p < n; ++p) {
            auto& seen = value[static_cast<std::size_t>(p)] ? canMine : canFree;
            if (!seen[static_cast<std::size_t>(p)]) {
                seen[static_cast<std::size_t>(p)] = 1;
                if (canMine[static_cast<std::size_t>(p)] && canFree[static_cast<std::size_t>(p)]) --undecided;
            }
        }
        // Every cell seen both ways: nothing to conclude here, stop listing.
        if (undecided == 0) finished = true;
    }

    void dfs(int p, int mines) {
        if (++nodes > budget) {
            outOfBudget = finished = true;
            return;
        }
        if (p == static_cast<int>(cells.size())) {
            record(mines);
            return;
        }
        const auto& cons = varCons[static_cast<std::size_t>(p)];
        for (int v = 1; v >= 0; --v) {
            bool ok = true;
            for (int c : cons) {
                auto& cnt = count[static_cast<std::size_t>(c)];
                auto& lf = left[static_cast<std::size_t>(c)];
                cnt += v;
                --lf;
                const int nd = need[static_cast<std::size_t>(c)];
                if (cnt > nd || cnt + lf < nd) ok = false;
            }
            if (ok) {
                value[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(v);
                dfs(p + 1, mines + v);
            }
            for (int c : cons) {
                count[static_cast<std::size_t>(c)] -= v;
                ++left[static_cast<std::size_t>(c)];
            }
            if (finished) return;
        }
    }

    // What a search that ran out of budget may still claim: anything.
    void assumeAnything() {
        const int n = static_cast<int>(cells.size());
        Totals all;
        for (int k = 0; k <= n; ++k) all.set(static_cast<std::size_t>(k));
        totals = all;
        mineTotals.assign(static_cast<std::size_t>(n), all);
        freeTotals.assign(static_cast<std::size_t>(n), all);
        canMine.assign(static_cast<std::size_t>(n), 1);
        canFree.assign(static_cast<std::size_t>(n), 1);
    }
};

PlayerSimulation::PlayerSimulation(int width, int height, const CellSet& mines, Options options)
    : _width(width),
      _height(height),
      _board(CellSet::board(width, height)),
      _mines(mines & _board),
      _totalMines(_mines.count()),
      _options(options) {
    assert(width >= 1 && width <= CellSet::kStride && height >= 1 && height <= CellSet::kMaxRows);
    _unknown = _board;
    _board.forEach([&](int c) {
        _number[static_cast<std::size_t>(c)] =
            static_cast<std::int8_t>(std::popcount(_mines.around(CellSet::xOf(c), CellSet::yOf(c)) & ~kCentre));
    });
    _singleQueue.reserve(CellSet::kBits);
    _pairQueue.reserve(CellSet::kBits);
}

void PlayerSimulation::open(int cell) {
    if (!_unknown.test(cell)) return;
    assert(!_mines.test(cell));
    _unknown.reset(cell);
    _provenFree.reset(cell);
    _opened.set(cell);
    _enqueue(cell);
    _touchNeighbours(cell);
}

void PlayerSimulation::markMine(int cell) {
    _markMine(cell);
}

void PlayerSimulation::_markFree(int cell) {
    if (!_unknown.test(cell)) return;
    if (_options.openProvenCells) {
        open(cell);
        return;
    }
    _unknown.reset(cell);
    _provenFree.set(cell);
    _touchNeighbours(cell);
}

void PlayerSimulation::_markMine(int cell) {
    if (!_unknown.test(cell)) return;
    _unknown.reset(cell);
    _knownMines.set(cell);
    _touchNeighbours(cell);
}

void PlayerSimulation::_touchNeighbours(int cell) {
    std::uint32_t m = _opened.around(CellSet::xOf(cell), CellSet::yOf(cell)) & ~kCentre;
    for (; m; m &= m - 1) _enqueue(cellOfLocal(cell, std::countr_zero(m)));
}

void PlayerSimulation::_enqueue(int cell) {
    if (!_inSingle.test(cell)) {
        _inSingle.set(cell);
        _singleQueue.push_back(static_cast<std::int16_t>(cell));
    }
    if (!_inPair.test(cell)) {
        _inPair.set(cell);
        _pairQueue.push_back(static_cast<std::int16_t>(cell));
    }
}

int PlayerSimulation::_need(int cell) const {
    return _number[static_cast<std::size_t>(cell)] -
           std::popcount(_knownMines.around(CellSet::xOf(cell), CellSet::yOf(cell)));
}

void PlayerSimulation::_processSingle(int cell) {
    const std::uint32_t u = _unknown.around(CellSet::xOf(cell), CellSet::yOf(cell));
    if (!u) return;
    const int need = _need(cell);
    const int n = std::popcount(u);
    if (need < 0 || need > n) {
        _contradiction = true;
        return;
    }
    if (need != 0 && need != n) return;
    ++_stats.singleDeductions;
    for (std::uint32_t m = u; m; m &= m - 1) {
        const int c = cellOfLocal(cell, std::countr_zero(m));
        need == 0 ? _markFree(c) : _markMine(c);
    }
}

bool PlayerSimulation::_processPairs(int a) {
    const int ax = CellSet::xOf(a), ay = CellSet::yOf(a);
    const std::uint32_t ua = _unknown.around(ax, ay);
    if (!ua) return false;
    const int needA = _need(a);
    const std::uint64_t frameA = kFrame.spread[ua];
    for (int oy = -2; oy <= 2; ++oy) {
        const int by = ay + oy;
        if (by < 0 || by >= _height) continue;
        for (int ox = -2; ox <= 2; ++ox) {
            const int bx = ax + ox;
            if ((!ox && !oy) || bx < 0 || bx >= _width) continue;
            const int b = CellSet::index(bx, by);
            if (!_opened.test(b)) continue;
            const std::uint32_t ub = _unknown.around(bx, by);
            if (!ub) continue;
            const std::uint64_t frameB = shiftFrame(kFrame.spread[ub], oy * 7 + ox);
            if (!(frameA & frameB)) continue;
            const std::uint64_t onlyA = frameA & ~frameB, onlyB = frameB & ~frameA;
            if (!(onlyA | onlyB)) continue;
            const int needB = _need(b);
            std::uint64_t mines = 0, frees = 0;
            if (needB - needA == std::popcount(onlyB)) {
                mines = onlyB;
                frees = onlyA;
            } else if (needA - needB == std::popcount(onlyA)) {
                mines = onlyA;
                frees = onlyB;
            } else {
                continue;
            }
            ++_stats.pairDeductions;
            const auto cellOfFrame = [&](int f) { return CellSet::index(ax + f % 7 - 3, ay + f / 7 - 3); };
            for (; mines; mines &= mines - 1) _markMine(cellOfFrame(std::countr_zero(mines)));
            for (; frees; frees &= frees - 1) _markFree(cellOfFrame(std::countr_zero(frees)));
            // The other pairs of `a` have not been looked at yet.
            if (!_inPair.test(a)) {
                _inPair.set(a);
                _pairQueue.push_back(static_cast<std::int16_t>(a));
            }
            return true;
        }
    }
    return false;
}

PlayerSimulation::Outcome PlayerSimulation::run() {
    for (;;) {
        if (_contradiction) return Outcome::contradiction;
        if (_options.openProvenCells ? solved() : _unknown.empty()) return Outcome::solved;
        if (!_singleQueue.empty()) {
            const int c = _singleQueue.back();
            _singleQueue.pop_back();
            _inSingle.reset(c);
            _processSingle(c);
            continue;
        }
        if (!_pairQueue.empty()) {
            const int c = _pairQueue.back();
            _pairQueue.pop_back();
            _inPair.reset(c);
            _processPairs(c);
            continue;
        }
        if (_options.useArrangements && _arrangementPass()) continue;
        return _contradiction ? Outcome::contradiction : Outcome::stuck;
    }
}

// The arrangement pass: when no single number or pair of numbers decides anything, list the
// arrangements of mines that fit every number along the frontier (the unknown cells next to
// opened ones), group by group, and keep what holds in all of them. With the mine counter
// (the totals), a group's arrangements also have to leave a count for the other groups and the
// inside (the unknown cells away from every number) that adds up to the mines remaining.
bool PlayerSimulation::_arrangementPass() {
    ++_stats.arrangementPasses;
    const CellSet frontier = _unknown & _opened.dilated(_board);
    const CellSet inside = _unknown - frontier;
    const int remaining = _totalMines - _knownMines.count();
    if (frontier.empty()) return _decideInsideAlone(inside, remaining);

    std::vector<Group> groups = _frontierGroups(frontier);
    if (_contradiction) return false;
    // The counter cannot decide anything while it leaves room for any combination of groups
    // and at least one mine and one free cell inside; then each group stands alone.
    const int insideCount = inside.count();
    const bool withTotals = !(frontier.count() <= remaining - 1 && remaining <= insideCount - 1);
    if (!_searchGroups(groups, withTotals)) return false;

    Deductions found;
    if (withTotals) {
        if (!_deduceWithTotals(groups, inside, remaining, found)) return false;
    } else {
        _deduceGroupByGroup(groups, found);
    }
    if (found.freeCells.empty() && found.mineCells.empty()) return false;
    _stats.arrangementDeductions += static_cast<int>(found.freeCells.size() + found.mineCells.size());
    for (int c : found.mineCells) _markMine(c);
    for (int c : found.freeCells) _markFree(c);
    return true;
}

// No number touches an unknown cell: only the counter can decide, all free or all mines.
bool PlayerSimulation::_decideInsideAlone(const CellSet& inside, int remaining) {
    if (_unknown.empty()) return false;
    const int insideCount = inside.count();
    if (remaining < 0 || remaining > insideCount) {
        _contradiction = true;
        return false;
    }
    if (remaining == 0) {
        inside.forEach([&](int c) { _markFree(c); });
        return true;
    }
    if (remaining == insideCount) {
        inside.forEach([&](int c) { _markMine(c); });
        return true;
    }
    return false;
}

// The frontier's cells become variables and the opened numbers next to them constraints;
// variables joined by a constraint fall into one group (union-find). Each variable's search
// position follows a breadth-first walk from a far end of its group, so a number's cells are
// decided close together and checked early. Sets the contradiction flag (and answers no
// groups) when a number cannot be met at all.
std::vector<PlayerSimulation::Group> PlayerSimulation::_frontierGroups(const CellSet& frontier) {
    std::array<std::int16_t, CellSet::kBits> varOf;
    std::vector<int> varCell;
    frontier.forEach([&](int c) {
        varOf[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(varCell.size());
        varCell.push_back(c);
    });
    const int nVars = static_cast<int>(varCell.size());
    std::vector<int> parent(static_cast<std::size_t>(nVars));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int v) {
        while (parent[static_cast<std::size_t>(v)] != v) {
            parent[static_cast<std::size_t>(v)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])];
            v = parent[static_cast<std::size_t>(v)];
        }
        return v;
    };
    struct Con {
        int need;
        std::array<int, 8> vars;
        int size;
    };
    std::vector<Con> cons;
    const CellSet active = _opened & _unknown.dilated(_board);
    active.forEach([&](int a) {
        Con con{_need(a), {}, 0};
        std::uint32_t u = _unknown.around(CellSet::xOf(a), CellSet::yOf(a));
        for (; u; u &= u - 1)
            con.vars[static_cast<std::size_t>(con.size++)] =
                varOf[static_cast<std::size_t>(cellOfLocal(a, std::countr_zero(u)))];
        if (con.need < 0 || con.need > con.size) _contradiction = true;
        for (int i = 1; i < con.size; ++i)
            parent[static_cast<std::size_t>(find(con.vars[static_cast<std::size_t>(i)]))] = find(con.vars[0]);
        cons.push_back(con);
    });
    if (_contradiction) return {};

    std::vector<int> groupOfRoot(static_cast<std::size_t>(nVars), -1);
    std::vector<std::vector<int>> groupVars;
    for (int v = 0; v < nVars; ++v) {
        const int r = find(v);
        if (groupOfRoot[static_cast<std::size_t>(r)] < 0) {
            groupOfRoot[static_cast<std::size_t>(r)] = static_cast<int>(groupVars.size());
            groupVars.emplace_back();
        }
        groupVars[static_cast<std::size_t>(groupOfRoot[static_cast<std::size_t>(r)])].push_back(v);
    }
    std::vector<std::vector<int>> consOfVar(static_cast<std::size_t>(nVars));
    for (std::size_t c = 0; c < cons.size(); ++c)
        for (int i = 0; i < cons[c].size; ++i)
            consOfVar[static_cast<std::size_t>(cons[c].vars[static_cast<std::size_t>(i)])].push_back(
                static_cast<int>(c));

    std::vector<int> position(static_cast<std::size_t>(nVars), -1);
    std::vector<int> mark(static_cast<std::size_t>(nVars), -1);
    int walk = 0;
    const auto bfs = [&](int start, std::vector<int>& order) {
        ++walk;
        order.clear();
        order.push_back(start);
        mark[static_cast<std::size_t>(start)] = walk;
        for (std::size_t i = 0; i < order.size(); ++i)
            for (int c : consOfVar[static_cast<std::size_t>(order[i])])
                for (int j = 0; j < cons[static_cast<std::size_t>(c)].size; ++j) {
                    const int w = cons[static_cast<std::size_t>(c)].vars[static_cast<std::size_t>(j)];
                    if (mark[static_cast<std::size_t>(w)] != walk) {
                        mark[static_cast<std::size_t>(w)] = walk;
                        order.push_back(w);
                    }
                }
    };

    std::vector<Group> groups(groupVars.size());
    std::vector<int> groupOfCon(cons.size());
    for (std::size_t c = 0; c < cons.size(); ++c)
        groupOfCon[c] = groupOfRoot[static_cast<std::size_t>(find(cons[c].vars[0]))];
    std::vector<int> order;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        Group& group = groups[g];
        bfs(groupVars[g].front(), order);
        bfs(order.back(), order);
        for (std::size_t i = 0; i < order.size(); ++i)
            position[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
        group.cells.resize(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) group.cells[i] = varCell[static_cast<std::size_t>(order[i])];
        group.varCons.assign(order.size(), {});
    }
    for (std::size_t c = 0; c < cons.size(); ++c) {
        Group& group = groups[static_cast<std::size_t>(groupOfCon[c])];
        const int id = static_cast<int>(group.need.size());
        group.need.push_back(cons[c].need);
        group.conVars.emplace_back();
        for (int i = 0; i < cons[c].size; ++i) {
            const int p = position[static_cast<std::size_t>(cons[c].vars[static_cast<std::size_t>(i)])];
            group.conVars.back().push_back(p);
            group.varCons[static_cast<std::size_t>(p)].push_back(id);
        }
    }
    return groups;
}

// Lists each group's arrangements within the search budget; a group that runs out may be
// anything. False, with the contradiction flag set, when a group has no arrangement at all.
bool PlayerSimulation::_searchGroups(std::vector<Group>& groups, bool withTotals) {
    for (Group& group : groups) {
        group.search(withTotals, _options.searchBudget);
        if (group.outOfBudget) {
            ++_stats.undecidedGroups;
            group.assumeAnything();
        } else if (group.solutions == 0) {
            _contradiction = true;
            return false;
        }
    }
    return true;
}

// Without the counter: a cell that is free (or a mine) in every arrangement of its group.
void PlayerSimulation::_deduceGroupByGroup(const std::vector<Group>& groups, Deductions& found) const {
    for (const Group& group : groups)
        for (std::size_t p = 0; p < group.cells.size(); ++p) {
            if (!group.canMine[p])
                found.freeCells.push_back(group.cells[p]);
            else if (!group.canFree[p])
                found.mineCells.push_back(group.cells[p]);
        }
}

// With the counter: a group total t fits when the other groups can total some s, and the
// inside some count from 0 to its size, with t + s + inside = remaining. A cell is decided
// when only one of its states appears among the fitting totals; the inside is decided when
// the totals the frontier can reach leave it only all free or all mines. False, with the
// contradiction flag set, when a cell fits neither way.
bool PlayerSimulation::_deduceWithTotals(const std::vector<Group>& groups, const CellSet& inside, int remaining,
                                         Deductions& found) {
    const int insideCount = inside.count();
    const std::size_t m = groups.size();
    std::vector<Totals> prefix(m + 1), suffix(m + 1);
    prefix[0].set(0);
    suffix[m].set(0);
    for (std::size_t g = 0; g < m; ++g) prefix[g + 1] = sumset(prefix[g], groups[g].totals);
    for (std::size_t g = m; g-- > 0;) suffix[g] = sumset(suffix[g + 1], groups[g].totals);
    // Is there a total s of the other groups with lo <= s <= hi?
    std::vector<int> runningCount(Totals().size() + 1);
    const auto anyIn = [&](int lo, int hi) {
        lo = std::max(lo, 0);
        hi = std::min(hi, static_cast<int>(Totals().size()) - 1);
        return lo <= hi &&
               runningCount[static_cast<std::size_t>(hi) + 1] - runningCount[static_cast<std::size_t>(lo)] > 0;
    };
    const auto prepare = [&](const Totals& t) {
        runningCount[0] = 0;
        for (std::size_t s = 0; s < t.size(); ++s) runningCount[s + 1] = runningCount[s] + (t[s] ? 1 : 0);
    };
    for (std::size_t g = 0; g < m; ++g) {
        const Group& group = groups[g];
        prepare(sumset(prefix[g], suffix[g + 1]));
        Totals allowed;
        for (std::size_t t = 0; t <= group.cells.size(); ++t)
            if (anyIn(remaining - insideCount - static_cast<int>(t), remaining - static_cast<int>(t))) allowed.set(t);
        for (std::size_t p = 0; p < group.cells.size(); ++p) {
            const bool mine = (group.mineTotals[p] & allowed).any();
            const bool free = (group.freeTotals[p] & allowed).any();
            if (!mine && !free) {
                _contradiction = true;
                return false;
            }
            if (!mine)
                found.freeCells.push_back(group.cells[p]);
            else if (!free)
                found.mineCells.push_back(group.cells[p]);
        }
    }
    if (insideCount > 0) {
        prepare(prefix[m]);
        const bool mineInside = anyIn(remaining - insideCount, remaining - 1);
        const bool freeInside = anyIn(remaining - insideCount + 1, remaining);
        if (!mineInside)
            inside.forEach([&](int c) { found.freeCells.push_back(c); });
        else if (!freeInside)
            inside.forEach([&](int c) { found.mineCells.push_back(c); });
    }
    return true;
}

void PlayerSimulation::_moveMine(int from, int to) {
    assert(_mines.test(from) && !_mines.test(to));
    _mines.reset(from);
    _mines.set(to);
    const auto adjust = [&](int cell, int delta) {
        std::uint32_t m = _board.around(CellSet::xOf(cell), CellSet::yOf(cell)) & ~kCentre;
        for (; m; m &= m - 1)
            _number[static_cast<std::size_t>(cellOfLocal(cell, std::countr_zero(m)))] +=
                static_cast<std::int8_t>(delta);
    };
    adjust(from, -1);
    adjust(to, +1);
    if (_knownMines.test(from)) {
        // A proven mine that is gone: the player no longer knows anything about the cell.
        _knownMines.reset(from);
        _unknown.set(from);
    }
    _touchNeighbours(from);
    _touchNeighbours(to);
}

int PlayerSimulation::_pick(Random& random, const CellSet& pool) const {
    int k = static_cast<int>(uniformBelow(random, static_cast<std::uint64_t>(pool.count())));
    int found = -1;
    pool.forEach([&](int c) {
        if (k-- == 0) found = c;
    });
    return found;
}

// Prefers cells two or more steps from anything opened, then cells touching no opened number,
// then any cell of the pool.
int PlayerSimulation::_pickTiered(Random& random, const CellSet& pool) const {
    const CellSet near = _opened.dilated(_board);
    const CellSet inside = pool - near;
    const CellSet far = inside - near.dilated(_board);
    if (far.any()) return _pick(random, far);
    if (inside.any()) return _pick(random, inside);
    return _pick(random, pool);
}

bool PlayerSimulation::_cheapProgress() {
    const int before = _stats.singleDeductions + _stats.pairDeductions;
    while (!_contradiction && _stats.singleDeductions + _stats.pairDeductions == before) {
        if (!_singleQueue.empty()) {
            const int c = _singleQueue.back();
            _singleQueue.pop_back();
            _inSingle.reset(c);
            _processSingle(c);
        } else if (!_pairQueue.empty()) {
            const int c = _pairQueue.back();
            _pairQueue.pop_back();
            _inPair.reset(c);
            _processPairs(c);
        } else {
            break;
        }
    }
    return !_contradiction && _stats.singleDeductions + _stats.pairDeductions > before;
}

bool PlayerSimulation::_tryGentleRepair(Random& random, const CellSet& keepFree) {
    const CellSet frontier = _unknown & _opened.dilated(_board);
    const CellSet frontierMines = frontier & _mines;
    const CellSet frontierFree = frontier - _mines - keepFree;
    const CellSet receivers = _unknown - _mines - keepFree;
    const CellSet donors = _unknown & _mines;
    for (int attempt = 0; attempt < _options.gentleTries; ++attempt) {
        int from = -1, to = -1;
        if (attempt % 2 == 0 && frontierMines.any() && receivers.any()) {
            from = _pick(random, frontierMines);
            to = _pick(random, receivers);
        } else if (frontierFree.any() && donors.any()) {
            to = _pick(random, frontierFree);
            from = _pick(random, donors);
        } else {
            continue;
        }
        PlayerSimulation trial = *this;
        trial._moveMine(from, to);
        if (trial._cheapProgress()) {
            *this = std::move(trial);
            return true;
        }
    }
    return false;
}

// A proven mine to set free, preferring one beside an opened number that has nothing else
// undecided around it: freed, it is the only closed cell that number touches, and the number
// shows it free. Then one beside any opened number, then any.
int PlayerSimulation::_pickWallMine(Random& random, const CellSet& pool) const {
    const CellSet settled = _opened - _unknown.dilated(_board);
    const CellSet best = pool & settled.dilated(_board);
    if (best.any()) return _pick(random, best);
    const CellSet wall = pool & _opened.dilated(_board);
    return _pick(random, wall.any() ? wall : pool);
}

PlayerSimulation::Repair PlayerSimulation::repair(Random& random, const CellSet& keepFree) {
    if (_unknown.empty()) return Repair::impossible;
    if (_tryGentleRepair(random, keepFree)) return Repair::continued;
    const CellSet active = _opened & _unknown.dilated(_board);
    const CellSet receivers = _unknown - _mines - keepFree;  // closed free cells that may take a mine
    const CellSet donors = _unknown & _mines;                // closed mines that may move
    const int receiverCount = receivers.count(), donorCount = donors.count();

    const auto neighbourSet = [&](int cell, std::uint32_t local) {
        CellSet s;
        for (; local; local &= local - 1) s.set(cellOfLocal(cell, std::countr_zero(local)));
        return s;
    };

    if (active.any()) {
        // The number to clear (fewest mines to move) and the number to fill (fewest free cells
        // to fill), ties broken at random.
        int clearCell = -1, clearCost = 1 << 30, clearTies = 0;
        int fillCell = -1, fillCost = 1 << 30, fillTies = 0;
        const auto consider = [&](int cell, int cost, int& best, int& bestCost, int& ties) {
            if (cost < bestCost) {
                best = cell;
                bestCost = cost;
                ties = 1;
            } else if (cost == bestCost && uniformBelow(random, static_cast<std::uint64_t>(++ties)) == 0) {
                best = cell;
            }
        };
        active.forEach([&](int x) {
            const int cx = CellSet::xOf(x), cy = CellSet::yOf(x);
            const std::uint32_t s = _unknown.around(cx, cy);
            const std::uint32_t minesInS = s & _mines.around(cx, cy);
            const int m = std::popcount(minesInS);
            const int f = std::popcount(s) - m;
            if (m <= receiverCount - std::popcount(s & receivers.around(cx, cy)))
                consider(x, m, clearCell, clearCost, clearTies);
            if (!(s & keepFree.around(cx, cy)) && f <= donorCount - m) consider(x, f, fillCell, fillCost, fillTies);
        });
        if (clearCell >= 0) {
            const int cx = CellSet::xOf(clearCell), cy = CellSet::yOf(clearCell);
            const CellSet s = neighbourSet(clearCell, _unknown.around(cx, cy));
            CellSet pool = receivers - s;
            (s & _mines).forEach([&](int from) {
                const int to = _pickTiered(random, pool);
                pool.reset(to);
                _moveMine(from, to);
            });
            return Repair::continued;
        }
        if (fillCell >= 0) {
            const int cx = CellSet::xOf(fillCell), cy = CellSet::yOf(fillCell);
            const CellSet s = neighbourSet(fillCell, _unknown.around(cx, cy));
            CellSet pool = donors - s;
            (s - _mines).forEach([&](int to) {
                const int from = _pickTiered(random, pool);
                pool.reset(from);
                _moveMine(from, to);
            });
            return Repair::continued;
        }
        // Nothing closed to trade with: fill a number with proven mines from elsewhere (they
        // become undecided again), else clear it into opened cells and start over.
        active.forEach([&](int x) {
            const int cx = CellSet::xOf(x), cy = CellSet::yOf(x);
            const std::uint32_t s = _unknown.around(cx, cy);
            const int f = std::popcount(s & ~_mines.around(cx, cy));
            const int pool = (_knownMines - CellSet::single(x).dilated(_board)).count();
            if (!(s & keepFree.around(cx, cy)) && f <= pool) consider(x, f, fillCell, fillCost, fillTies);
        });
        if (fillCell >= 0) {
            const int cx = CellSet::xOf(fillCell), cy = CellSet::yOf(fillCell);
            const CellSet s = neighbourSet(fillCell, _unknown.around(cx, cy));
            CellSet pool = _knownMines - CellSet::single(fillCell).dilated(_board);
            (s - _mines).forEach([&](int to) {
                const int from = _pickWallMine(random, pool);
                pool.reset(from);
                _moveMine(from, to);
            });
            return Repair::continued;
        }
        active.forEach([&](int x) {
            const int cx = CellSet::xOf(x), cy = CellSet::yOf(x);
            const int m = std::popcount(_unknown.around(cx, cy) & _mines.around(cx, cy));
            const int pool = (_opened - keepFree - CellSet::single(x).dilated(_board)).count();
            if (m <= pool) consider(x, m, clearCell, clearCost, clearTies);
        });
        if (clearCell >= 0) {
            const int cx = CellSet::xOf(clearCell), cy = CellSet::yOf(clearCell);
            const CellSet s = neighbourSet(clearCell, _unknown.around(cx, cy));
            CellSet pool = _opened - keepFree - CellSet::single(clearCell).dilated(_board);
            (s & _mines).forEach([&](int from) {
                const int to = _pick(random, pool);
                pool.reset(to);
                _moveMine(from, to);
            });
            return Repair::restart;
        }
        return Repair::impossible;
    }

    // A pocket walled in by proven mines: move one wall mine into the pocket. The opened
    // number beside it then shows the wall cell free.
    const CellSet wall = _knownMines & _unknown.dilated(_board) & _opened.dilated(_board);
    if (wall.empty() || receivers.empty()) return Repair::impossible;
    const int from = _pickWallMine(random, wall);
    const CellSet away = receivers - CellSet::single(from).dilated(_board);
    _moveMine(from, _pick(random, away.any() ? away : receivers));
    return Repair::continued;
}

NoGuessCheck::Result NoGuessCheck::check(int width, int height, CellSet& mines, int clickX, int clickY,
                                         const CellSet& keepFree, Random* random, const Options& options) {
    Result result;
    const int click = CellSet::index(clickX, clickY);
    const bool mayRepair = options.repair && random;
    PlayerSimulation::Options simOptions;
    simOptions.searchBudget = options.searchBudget;
    for (result.runs = 1; result.runs <= options.maxRuns; ++result.runs) {
        if (mines.test(click)) return result;  // the first click would hit a mine
        PlayerSimulation sim(width, height, mines, simOptions);

        // The opening: the first click, and what single numbers settle around it, worked out by
        // the mine solver's first stage on the real numbers.
        Grid grid(static_cast<std::size_t>(height),
                  std::vector<int>(static_cast<std::size_t>(width), MineSolver::kUnknown));
        Grid numbers(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width), 0));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int c = CellSet::index(x, y);
                numbers[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                    mines.test(c) ? kMineValue : sim.number(c);
            }
        grid[static_cast<std::size_t>(clickY)][static_cast<std::size_t>(clickX)] = sim.number(click);
        MineSolver opening(width, height, std::move(grid), std::move(numbers));
        if (!opening.applyDeterministicLogic()) return result;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int code = opening.grid()[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                if (code >= 0 && code <= 8)
                    sim.open(CellSet::index(x, y));
                else if (code == MineSolver::kDeducedMine)
                    sim.markMine(CellSet::index(x, y));
            }

        int repairsThisRun = 0;
        bool restart = false;
        for (;;) {
            const auto outcome = sim.run();
            if (outcome == PlayerSimulation::Outcome::solved) break;
            if (outcome == PlayerSimulation::Outcome::contradiction || !mayRepair ||
                result.repairs >= options.maxRepairs) {
                mines = sim.mines();
                return result;
            }
            const auto repaired = sim.repair(*random, keepFree);
            ++repairsThisRun;
            ++result.repairs;
            if (repaired == PlayerSimulation::Repair::impossible) {
                mines = sim.mines();
                return result;
            }
            if (repaired == PlayerSimulation::Repair::restart) {
                restart = true;
                break;
            }
        }
        mines = sim.mines();
        if (!restart && repairsThisRun == 0) {
            result.proven = true;
            return result;
        }
    }
    result.runs = options.maxRuns;
    return result;
}

}  // namespace zelvar
