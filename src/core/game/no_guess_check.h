#pragma once
// The no-guess check of a layout: a careful player plays the game from the first click and
// only ever opens a cell it can prove free. The method, and why it never accepts a map that
// needs a guess, is written down at the top of no_guess_check.cpp.
#include <array>
#include <cstdint>
#include <vector>

#include "core/game/cell_set.h"
#include "core/game/random.h"

namespace zelvar {

// What a player knows during one game on a board of at most 16 x 32 cells, and the deductions
// that extend it. The layout itself is read only where a player would learn it: the number of
// an opened cell, and the end of the game once every free cell is open. Repairs (the
// generator's business, not the player's) change the layout.
class PlayerSimulation {
public:
    struct Options {
        // Open a cell as soon as it is proven free and read its number (a game). Off, proven
        // cells are only recorded: what can be concluded from one fixed view.
        bool openProvenCells = true;
        // Stage 3: every arrangement of the frontier together with the mine counter.
        bool useArrangements = true;
        // Search nodes allowed per group of frontier cells in one stage-3 pass; a group that
        // needs more is left undecided.
        long searchBudget = 40000;
        // Repairs first try this many single-mine moves (a frontier mine to a random closed
        // cell, or a random closed mine onto a free frontier cell) and keep the first after which
        // a number rule fires; only then clear or fill a whole number.
        int gentleTries = 12;
    };
    enum class Outcome { solved, stuck, contradiction };
    enum class Repair { continued, restart, impossible };
    struct Stats {
        int singleDeductions = 0;
        int pairDeductions = 0;
        int arrangementPasses = 0;
        int arrangementDeductions = 0;
        int undecidedGroups = 0;  // groups whose search ran out of budget
    };

    // `mines`: the layout; its size is the mine counter the player sees at the start.
    PlayerSimulation(int width, int height, const CellSet& mines, Options options);

    // The player opens a cell and reads its number (the caller knows it is free).
    void open(int cell);
    // A mine the player knows (for example from an earlier stage).
    void markMine(int cell);

    // Deduces, cheapest rules first, until every free cell is open (or, without opening,
    // nothing is left unknown), or nothing more can be proven.
    Outcome run();

    // Moves mines so that a stuck game can go on: `continued` when the game can carry on from
    // here, `restart` when cells the player had already opened changed (the game must start
    // again), `impossible` when nothing can be moved. Never puts a mine on `keepFree`.
    Repair repair(Random& random, const CellSet& keepFree);

    int width() const { return _width; }
    int height() const { return _height; }
    const CellSet& mines() const { return _mines; }
    const CellSet& opened() const { return _opened; }
    const CellSet& knownMines() const { return _knownMines; }
    // Cells proven free but not opened (only when openProvenCells is off).
    const CellSet& provenFree() const { return _provenFree; }
    const CellSet& unknown() const { return _unknown; }
    int number(int cell) const { return _number[static_cast<std::size_t>(cell)]; }
    bool solved() const { return (_board - _mines - _opened).empty(); }
    const Stats& stats() const { return _stats; }

private:
    struct Group;
    void _markFree(int cell);
    void _markMine(int cell);
    void _touchNeighbours(int cell);
    void _enqueue(int cell);
    int _need(int cell) const;
    void _processSingle(int cell);
    bool _processPairs(int cell);
    bool _arrangementPass();
    // The arrangement pass in its steps.
    struct Deductions {
        std::vector<int> freeCells, mineCells;
    };
    bool _decideInsideAlone(const CellSet& inside, int remaining);
    std::vector<Group> _frontierGroups(const CellSet& frontier);
    bool _searchGroups(std::vector<Group>& groups, bool withTotals);
    void _deduceGroupByGroup(const std::vector<Group>& groups, Deductions& found) const;
    bool _deduceWithTotals(const std::vector<Group>& groups, const CellSet& inside, int remaining, Deductions& found);
    void _moveMine(int from, int to);
    bool _cheapProgress();
    bool _tryGentleRepair(Random& random, const CellSet& keepFree);
    int _pick(Random& random, const CellSet& pool) const;
    int _pickTiered(Random& random, const CellSet& pool) const;
    int _pickWallMine(Random& random, const CellSet& pool) const;

    int _width;
    int _height;
    CellSet _board;
    CellSet _mines;
    int _totalMines;
    std::array<std::int8_t, CellSet::kBits> _number{};
    CellSet _opened, _knownMines, _provenFree, _unknown;
    Options _options;
    std::vector<std::int16_t> _singleQueue, _pairQueue;
    CellSet _inSingle, _inPair;
    bool _contradiction = false;
    Stats _stats;
};

// The whole check as the map generator runs it.
class NoGuessCheck {
public:
    struct Options {
        bool repair = true;
        int maxRuns = 24;
        int maxRepairs = 1500;
        long searchBudget = 40000;
    };
    struct Result {
        bool proven = false;  // one whole game from the first click needed no guess and no repair
        int runs = 0;
        int repairs = 0;
    };

    // Plays `mines` from the first click at (clickX, clickY). With repair on (and `random`
    // given) it may move mines, never onto `keepFree` and never changing their number; the
    // layout left in `mines` is the one the result speaks about.
    static Result check(int width, int height, CellSet& mines, int clickX, int clickY, const CellSet& keepFree,
                        Random* random, const Options& options);
};

}  // namespace zelvar
