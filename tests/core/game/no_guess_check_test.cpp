// The no-guess check against brute force. On boards of up to 25 cells every layout that agrees
// with what the player sees can be listed; a cell is provably free exactly when it is free in
// all of them. The check must find exactly those cells (never one more: that would be a guess
// passed off as logic), and a whole game must end where a brute-force player's game ends.
#include <gtest/gtest.h>

#include "core/game/no_guess_check.h"

using namespace zelvar;

namespace {

struct Board {
    int width, height;
    int cells() const { return width * height; }
    int index(int i) const { return CellSet::index(i % width, i / width); }  // dense -> CellSet
};

int neighbourMines(const Board& b, const CellSet& mines, int cell) {
    int n = 0;
    const int x = CellSet::xOf(cell), y = CellSet::yOf(cell);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((dx || dy) && nx >= 0 && nx < b.width && ny >= 0 && ny < b.height && mines.test(CellSet::index(nx, ny))) ++n;
        }
    return n;
}

// Every layout with `total` mines, none on an opened cell, all of `knownMines` mines, that
// shows the same numbers on the opened cells as `truth`. Returns the cells free in all of them
// and the cells mined in all of them (among the cells neither opened nor known).
struct Certain {
    CellSet free, mines;
    long layouts = 0;
};

Certain bruteForce(const Board& b, const CellSet& truth, const CellSet& opened, const CellSet& knownMines) {
    std::vector<int> open, closed;
    for (int i = 0; i < b.cells(); ++i) (opened.test(b.index(i)) ? open : closed).push_back(b.index(i));
    const int total = truth.count();
    const int n = static_cast<int>(closed.size());
    Certain out;
    CellSet everFree, everMine;
    // All subsets of the closed cells of size `total` (Gosper's hack).
    if (total > n) return out;
    const auto check = [&](std::uint32_t pick) {
        CellSet layout;
        for (int i = 0; i < n; ++i)
            if (pick >> i & 1) layout.set(closed[static_cast<std::size_t>(i)]);
        if ((knownMines - layout).any()) return;
        for (int c : open)
            if (neighbourMines(b, layout, c) != neighbourMines(b, truth, c)) return;
        ++out.layouts;
        for (int c : closed) (layout.test(c) ? everMine : everFree).set(c);
    };
    if (total == 0) {
        check(0);
    } else {
        for (std::uint32_t pick = (1u << total) - 1; pick < (1u << n);) {
            check(pick);
            const std::uint32_t low = pick & -pick, ripple = pick + low;
            pick = (((ripple ^ pick) >> 2) / low) | ripple;
        }
    }
    for (int c : closed) {
        if (knownMines.test(c)) continue;
        if (!everMine.test(c)) out.free.set(c);
        if (!everFree.test(c)) out.mines.set(c);
    }
    return out;
}

CellSet randomLayout(const Board& b, int mines, Random& random) {
    std::vector<int> cells;
    for (int i = 0; i < b.cells(); ++i) cells.push_back(b.index(i));
    CellSet s;
    for (int k = 0; k < mines; ++k) {
        const auto j = static_cast<std::size_t>(k) + uniformBelow(random, cells.size() - static_cast<std::size_t>(k));
        std::swap(cells[static_cast<std::size_t>(k)], cells[j]);
        s.set(cells[static_cast<std::size_t>(k)]);
    }
    return s;
}

const Board kBoards[] = {{5, 5}, {4, 6}, {6, 4}, {3, 7}, {7, 3}};

}  // namespace

// Any view at all (opened free cells chosen at random, some true mines already known): what
// the check proves is exactly what brute force proves.
TEST(NoGuessCheck, ProvesExactlyWhatBruteForceProvesOnTinyBoards) {
    Random random(20240601);
    int views = 0, withConclusions = 0, viaArrangements = 0;
    for (const Board& b : kBoards)
        for (int mines = 1; mines <= 8; ++mines)
            for (int rep = 0; rep < 40; ++rep) {
                const CellSet truth = randomLayout(b, mines, random);
                CellSet opened, known;
                const int openChance = 1 + static_cast<int>(uniformBelow(random, 5));  // in 8
                for (int i = 0; i < b.cells(); ++i) {
                    const int c = b.index(i);
                    if (!truth.test(c) && static_cast<int>(uniformBelow(random, 8)) < openChance) opened.set(c);
                    if (truth.test(c) && uniformBelow(random, 6) == 0) known.set(c);
                }
                if (opened.empty()) continue;
                PlayerSimulation::Options o;
                o.openProvenCells = false;
                PlayerSimulation sim(b.width, b.height, truth, o);
                opened.forEach([&](int c) { sim.open(c); });
                known.forEach([&](int c) { sim.markMine(c); });
                ASSERT_NE(sim.run(), PlayerSimulation::Outcome::contradiction);
                const Certain expected = bruteForce(b, truth, opened, known);
                ASSERT_GT(expected.layouts, 0);
                ASSERT_EQ(sim.provenFree(), expected.free)
                    << b.width << "x" << b.height << " mines " << mines << " rep " << rep;
                ASSERT_EQ(sim.knownMines() - known, expected.mines)
                    << b.width << "x" << b.height << " mines " << mines << " rep " << rep;
                ++views;
                if (expected.free.any() || expected.mines.any()) ++withConclusions;
                if (sim.stats().arrangementDeductions > 0) ++viaArrangements;
            }
    // The sample exercised all three stages, not just the easy one.
    EXPECT_GT(views, 1000);
    EXPECT_GT(withConclusions, views / 2);
    EXPECT_GT(viaArrangements, 50);
}

// Hand-made views. Layout: '*' a closed mine, '.' a closed free cell, 'o' an opened cell (its
// number comes from the layout). Expected: 'o' opened, '?' undecided, 'f' proven free, 'm'
// proven mine.
TEST(NoGuessCheck, HandMadeViews) {
    const struct {
        const char* name;
        std::vector<std::string> layout, expected;
    } cases[] = {
        {"the counter fills the inside while a 50/50 stays", {"**o.**"}, {"m?o?mm"}},
        {"the counter clears the inside while a 50/50 stays", {".*o."}, {"f?o?"}},
        {"1-2-1 along a wall", {"*.*", "ooo"}, {"mfm", "ooo"}},
        {"1-1 along a wall: the cells beyond are free", {"*..", "oo."}, {"??f", "oof"}},
        {"a 0 frees its neighbours, the counter mines the rest", {"o.", "..", "**"}, {"of", "ff", "mm"}},
        {"a 0 frees its neighbours, two cells share the last mine", {"o.", "..", ".*"}, {"of", "ff", "??"}},
    };
    for (const auto& c : cases) {
        const int h = static_cast<int>(c.layout.size()), w = static_cast<int>(c.layout[0].size());
        CellSet mines, opened;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (c.layout[y][x] == '*') mines.set(CellSet::index(x, y));
                if (c.layout[y][x] == 'o') opened.set(CellSet::index(x, y));
            }
        PlayerSimulation::Options o;
        o.openProvenCells = false;
        PlayerSimulation sim(w, h, mines, o);
        opened.forEach([&](int cell) { sim.open(cell); });
        sim.run();
        std::vector<std::string> seen(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '?'));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int cell = CellSet::index(x, y);
                if (sim.opened().test(cell)) seen[y][x] = 'o';
                else if (sim.provenFree().test(cell)) seen[y][x] = 'f';
                else if (sim.knownMines().test(cell)) seen[y][x] = 'm';
            }
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

// A search that runs out of budget must hide conclusions, never invent one.
TEST(NoGuessCheck, StarvedSearchConcludesOnlyWhatIsTrue) {
    Random random(77);
    int starved = 0;
    for (const Board& b : kBoards)
        for (int mines = 2; mines <= 8; ++mines)
            for (int rep = 0; rep < 25; ++rep) {
                const CellSet truth = randomLayout(b, mines, random);
                CellSet opened;
                for (int i = 0; i < b.cells(); ++i)
                    if (!truth.test(b.index(i)) && uniformBelow(random, 2) == 0) opened.set(b.index(i));
                if (opened.empty()) continue;
                PlayerSimulation::Options o;
                o.openProvenCells = false;
                o.searchBudget = 3;
                PlayerSimulation sim(b.width, b.height, truth, o);
                opened.forEach([&](int c) { sim.open(c); });
                ASSERT_NE(sim.run(), PlayerSimulation::Outcome::contradiction);
                const Certain expected = bruteForce(b, truth, opened, {});
                ASSERT_TRUE((sim.provenFree() - expected.free).empty());
                ASSERT_TRUE((sim.knownMines() - expected.mines).empty());
                starved += sim.stats().undecidedGroups;
            }
    EXPECT_GT(starved, 20);
}

// Whole games: the check (without repairs) accepts a layout exactly when a brute-force player,
// who opens every provably free cell and reads its number, opens every free cell.
TEST(NoGuessCheck, AcceptsExactlyTheGamesABruteForcePlayerWins) {
    Random random(4242);
    int accepted = 0, rejected = 0;
    for (const Board& b : kBoards)
        for (int mines = 1; mines <= 7; ++mines)
            for (int rep = 0; rep < 30; ++rep) {
                const CellSet truth = randomLayout(b, mines, random);
                const CellSet freeCells = CellSet::board(b.width, b.height) - truth;
                int click = -1;
                int k = static_cast<int>(uniformBelow(random, static_cast<std::uint64_t>(freeCells.count())));
                freeCells.forEach([&](int c) {
                    if (k-- == 0) click = c;
                });
                // Brute-force player.
                CellSet opened = CellSet::single(click);
                for (;;) {
                    const Certain sure = bruteForce(b, truth, opened, {});
                    if ((sure.free - opened).empty()) break;
                    opened |= sure.free;
                }
                const bool bruteWins = opened == freeCells;

                CellSet layout = truth;
                const auto result = NoGuessCheck::check(b.width, b.height, layout, CellSet::xOf(click), CellSet::yOf(click),
                                                        {}, nullptr, NoGuessCheck::Options{.repair = false});
                ASSERT_EQ(result.proven, bruteWins) << b.width << "x" << b.height << " mines " << mines << " rep " << rep;
                ASSERT_EQ(layout, truth);
                (bruteWins ? accepted : rejected)++;
            }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(rejected, 100);
}

// Repairs on the real board: the mine count stays, nothing enters the protected block, and the
// repaired layout passes a fresh check that is not allowed to repair.
TEST(NoGuessCheck, RepairedLayoutsKeepTheirMinesAndPassAFreshCheck) {
    Random random(99);
    const Board b{16, 30};
    const struct {
        int mines, clickX, clickY;
    } cases[] = {{40, 7, 15}, {99, 0, 0}, {150, 15, 29}, {200, 7, 15}, {300, 3, 20}, {420, 10, 5}, {471, 7, 15}};
    for (const auto& c : cases)
        for (int rep = 0; rep < 4; ++rep) {
            CellSet block;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = c.clickX + dx, y = c.clickY + dy;
                    if (x >= 0 && x < b.width && y >= 0 && y < b.height) block.set(CellSet::index(x, y));
                }
            // Random mines outside the block.
            std::vector<int> outside;
            (CellSet::board(b.width, b.height) - block).forEach([&](int cell) { outside.push_back(cell); });
            CellSet layout;
            for (int k = 0; k < c.mines; ++k) {
                const auto j = static_cast<std::size_t>(k) + uniformBelow(random, outside.size() - static_cast<std::size_t>(k));
                std::swap(outside[static_cast<std::size_t>(k)], outside[j]);
                layout.set(outside[static_cast<std::size_t>(k)]);
            }
            const auto result = NoGuessCheck::check(b.width, b.height, layout, c.clickX, c.clickY, block, &random, {});
            ASSERT_TRUE(result.proven) << c.mines << " mines, rep " << rep;
            EXPECT_EQ(layout.count(), c.mines);
            EXPECT_FALSE(layout.intersects(block));
            CellSet again = layout;
            const auto fresh = NoGuessCheck::check(b.width, b.height, again, c.clickX, c.clickY, block, nullptr,
                                                   NoGuessCheck::Options{.repair = false});
            EXPECT_TRUE(fresh.proven);
            EXPECT_EQ(fresh.repairs, 0);
        }
}
