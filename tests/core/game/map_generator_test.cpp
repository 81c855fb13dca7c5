#include <gtest/gtest.h>

#include <QStringList>

#include "core/game/constants.h"
#include "core/game/map_generator.h"
#include "core/game/no_guess_check.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"

namespace zelvar {

// Drives the generator's private steps one at a time.
class MapGeneratorSteps {
public:
    using Layout = MapGenerator::Layout;
    static void placeMines(MapGenerator& g, Layout& layout, int count, int x, int y) {
        g._placeMines(layout, count, MapGenerator::_getSafeZone(x, y));
    }
    static void ensureFirstClickEmpty(Layout& layout, int x, int y) { MapGenerator::_ensureFirstClickEmpty(layout, x, y); }
    static std::vector<std::pair<int, int>> safeZone(int x, int y) { return MapGenerator::_getSafeZone(x, y); }
};

}  // namespace zelvar

using namespace zelvar;

namespace {

std::vector<bool> minesOf(const MapData& map) {
    return MapData::decodeBitmap(QByteArray::fromBase64(map.bitmapBase64.toLatin1()), map.width, map.height);
}
bool mineAt(const std::vector<bool>& mines, int x, int y) { return mines[static_cast<std::size_t>(y * kBoardWidth + x)]; }
int countOf(const std::vector<bool>& mines) { return static_cast<int>(std::count(mines.begin(), mines.end(), true)); }

// Replaces the debug sink for one scope and keeps the lines.
struct CapturedLog {
    QStringList lines;
    DebugSink previous;
    CapturedLog() { previous = setDebugSink([this](const QString& l) { lines << l; }); }
    ~CapturedLog() { setDebugSink(previous); }
};

const std::pair<int, int> kClicks[] = {{0, 0}, {15, 29}, {15, 0}, {0, 17}, {7, 15}, {9, 1}};

}  // namespace

// Every level of the campaign: the scheduled mine count, the first click's block free, and a
// layout that a fresh check (not allowed to repair) proves needs no guess.
TEST(MapGenerator, MapsOfEveryLevelKeepTheClickBlockFreeAndNeedNoGuess) {
    MapGenerator generator(Random(1));
    for (int level : {-15, -10, -1, 0, 1, 4, 8, 20, 50, 100, 150, 200, 250, 300, 350, 371}) {
        for (const auto& [cx, cy] : kClicks) {
            const MapData map = generator.generateMap(QStringLiteral("bf"), level, cx, cy);
            const auto mines = minesOf(map);
            SCOPED_TRACE(testing::Message() << "level " << level << " click " << cx << "," << cy);
            EXPECT_EQ(map.mineCount, Constants::calculateMineCount(level));
            EXPECT_EQ(countOf(mines), map.mineCount);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = cx + dx, y = cy + dy;
                    if (x >= 0 && x < 16 && y >= 0 && y < 30) {
                        EXPECT_FALSE(mineAt(mines, x, y));
                    }
                }
            EXPECT_FALSE(generator.lastReport().untested);
            CellSet cells;
            for (int i = 0; i < 480; ++i)
                if (mines[static_cast<std::size_t>(i)]) cells.set(CellSet::index(i % 16, i / 16));
            const auto fresh = NoGuessCheck::check(16, 30, cells, cx, cy, {}, nullptr, NoGuessCheck::Options{.repair = false});
            EXPECT_TRUE(fresh.proven);
        }
    }
}

TEST(MapGenerator, FillsTheMapsFields) {
    ManualClock clock;
    ScopedClock scoped(clock);
    MapGenerator generator(Random(5));
    const MapData first = generator.generateMap(QStringLiteral("front-1"), 3, 4, 5);
    EXPECT_EQ(first.uuid.size(), 36);
    EXPECT_EQ(first.bitmapBase64.size(), 80);
    EXPECT_EQ(first.mineCount, 96);
    EXPECT_EQ(first.createdAt, clock.now());
    EXPECT_EQ(first.level, 3);
    EXPECT_EQ(first.width, 16);
    EXPECT_EQ(first.height, 30);
    EXPECT_EQ(first.firstClickX, 4);
    EXPECT_EQ(first.firstClickY, 5);
    EXPECT_FALSE(first.previousMapUuid.has_value());
    EXPECT_FALSE(first.locked);
    EXPECT_FALSE(first.lastSyncAt.has_value());
    EXPECT_FALSE(first.completedAt.has_value());
    EXPECT_FALSE(first.spareFlag);
    EXPECT_EQ(first.battlefrontUuid, QStringLiteral("front-1"));
    const MapData next = generator.generateMap(QStringLiteral("front-1"), 4, 0, 0, first.uuid);
    EXPECT_EQ(next.previousMapUuid, first.uuid);
    EXPECT_NE(next.uuid, first.uuid);
}

TEST(MapGenerator, SameSeedSameMapsOtherwiseDifferent) {
    const auto layouts = [](MapGenerator g) {
        QStringList out;
        for (int level : {-15, 0, 20, 100, 300}) out << g.generateMap(QStringLiteral("bf"), level, 7, 15).bitmapBase64;
        return out;
    };
    EXPECT_EQ(layouts(MapGenerator(Random(123))), layouts(MapGenerator(Random(123))));
    EXPECT_NE(layouts(MapGenerator(Random(123))), layouts(MapGenerator(Random(124))));
    // Unseeded generators draw their own seed.
    EXPECT_NE(layouts(MapGenerator()), layouts(MapGenerator()));
}

// Past 471 mines a middle click's block can no longer stay free (a corner's block, with four
// cells on the board, holds out to 476). Then every attempt fails, the eleventh layout is used
// untested and logged, the map keeps its single identifier, and the clicked cell is still never
// a mine. Up to that point the map passes as usual, and so does a board that is all mines but
// the clicked cell (479 mines and more): the first click wins it.
TEST(MapGenerator, OverfullLevelsFallBackButNeverMineTheClickedCell) {
    CapturedLog log;
    MapGenerator generator(Random(9));
    int uuids = 0;
    generator.setUuidSource([&] { return QStringLiteral("map-%1").arg(++uuids); });
    int fallbacks = 0;
    for (int level : {370, 372, 374, 376, 379, 380, 500}) {
        for (const auto& [cx, cy] : kClicks) {
            SCOPED_TRACE(testing::Message() << "level " << level << " click " << cx << "," << cy);
            log.lines.clear();
            const int before = uuids;
            const MapData map = generator.generateMap(QStringLiteral("bf"), level, cx, cy);
            EXPECT_EQ(uuids, before + 1);
            EXPECT_EQ(map.uuid, QStringLiteral("map-%1").arg(uuids));
            const auto mines = minesOf(map);
            EXPECT_FALSE(mineAt(mines, cx, cy));
            EXPECT_EQ(countOf(mines), std::min(Constants::calculateMineCount(level), 479));
            EXPECT_EQ(map.mineCount, Constants::calculateMineCount(level));

            const int blockOnBoard = (std::min(cx + 1, 15) - std::max(cx - 1, 0) + 1) * (std::min(cy + 1, 29) - std::max(cy - 1, 0) + 1);
            const bool fits = map.mineCount <= 480 - blockOnBoard || map.mineCount >= 479;
            EXPECT_EQ(generator.lastReport().untested, !fits);
            if (fits) {
                EXPECT_TRUE(log.lines.isEmpty());
                continue;
            }
            ++fallbacks;
            EXPECT_EQ(generator.lastReport().attempts, 10);
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_TRUE(log.lines[0].contains(QString::number(level)));
        }
    }
    EXPECT_EQ(fallbacks, 7);  // two middle clicks at 372, 374, 376; the edge click at 376
}

TEST(MapGenerator, PlacementPassesAndTheSafeZone) {
    EXPECT_EQ(MapGeneratorSteps::safeZone(0, 0),
              (std::vector<std::pair<int, int>>{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}));
    MapGenerator generator(Random(3));
    const struct {
        int count, x, y, outsideBlock, insideBlock;
    } cases[] = {
        {99, 7, 15, 99, 0},    // first pass only
        {471, 7, 15, 471, 0},  // the first pass just suffices
        {472, 7, 15, 471, 1},  // the second pass puts one mine into the block
        {480, 7, 15, 471, 8},  // full board, but the clicked cell stays free
        {479, 0, 0, 476, 3},   // a corner: four cells of the block are on the board
        {600, 0, 0, 476, 3},
    };
    for (const auto& c : cases) {
        MapGeneratorSteps::Layout layout{};
        MapGeneratorSteps::placeMines(generator, layout, c.count, c.x, c.y);
        int outside = 0, inside = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 16; ++x)
                if (layout[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])
                    (std::abs(x - c.x) <= 1 && std::abs(y - c.y) <= 1 ? inside : outside)++;
        EXPECT_EQ(outside, c.outsideBlock) << c.count;
        EXPECT_EQ(inside, c.insideBlock) << c.count;
        EXPECT_FALSE(layout[static_cast<std::size_t>(c.y)][static_cast<std::size_t>(c.x)]) << c.count;
    }
}

TEST(MapGenerator, FirstClickNeighboursMoveToTheFirstFreeCellsInReadingOrder) {
    MapGeneratorSteps::Layout layout{};
    layout[0][0] = layout[0][1] = true;    // already mines: skipped
    layout[14][6] = layout[16][8] = true;  // neighbours of (7,15)
    layout[15][7] = true;                  // the clicked cell is not examined here
    MapGeneratorSteps::ensureFirstClickEmpty(layout, 7, 15);
    EXPECT_FALSE(layout[14][6]);
    EXPECT_FALSE(layout[16][8]);
    EXPECT_TRUE(layout[0][2]);
    EXPECT_TRUE(layout[0][3]);
    EXPECT_TRUE(layout[15][7]);
    int mines = 0;
    for (const auto& row : layout) mines += static_cast<int>(std::count(row.begin(), row.end(), true));
    EXPECT_EQ(mines, 5);

    // A board full outside the block: nowhere to go, the neighbours stay.
    MapGeneratorSteps::Layout full{};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 16; ++x) full[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = std::abs(x - 7) > 1 || std::abs(y - 15) > 1;
    full[14][7] = true;
    MapGeneratorSteps::ensureFirstClickEmpty(full, 7, 15);
    EXPECT_TRUE(full[14][7]);
}

TEST(MapGenerator, RefusesAClickOutsideTheBoard) {
    MapGenerator generator(Random(1));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {16, 0}, {0, 30}, {0, -1}})
        EXPECT_THROW(generator.generateMap(QStringLiteral("bf"), 0, x, y), ArgumentError);
}

TEST(MapGenerator, ExceptionTextNamesItsType) {
    const MapGenerationException e(QStringLiteral("地图包含死猜，需要重新生成"));
    EXPECT_EQ(e.toString(), QStringLiteral("MapGenerationException: 地图包含死猜，需要重新生成"));
}
