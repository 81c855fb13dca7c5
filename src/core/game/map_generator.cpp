/*
 * Builds a minefield around the player's first click and returns it as a new map record. An
 * attempt shuffles the cells, lays the mines away from the click and runs the no-guess check,
 * which may repair the layout; a rejected layout is dropped and the next attempt starts afresh. If
 * no attempt passes, one more layout is used unchecked and the report marks it. The shuffle and
 * the check draw from the same random source, so changing the number or order of draws changes the
 * maps a seed gives.
 */
#include "core/game/map_generator.h"

#include <algorithm>

#include "core/game/constants.h"
#include "core/game/no_guess_check.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "core/util/uuid_generator.h"

namespace zelvar {

namespace {

// Cell (x, y) becomes bit y * 16 + x, so the board has to fit CellSet's 16 columns and 32 rows.
CellSet toCells(const MapGenerator::Layout& layout) {
    CellSet s;
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            if (layout[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) s.set(CellSet::index(x, y));
    return s;
}

// Writes false as well as true, so a mine that a repair moved also disappears from its old cell.
void fromCells(const CellSet& s, MapGenerator::Layout& layout) {
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            layout[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = s.test(CellSet::index(x, y));
}

bool inBlock(int x, int y, int cx, int cy) { return std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1; }

}  // namespace

MapGenerator::MapGenerator(Random random) : _random(std::move(random)), _uuidSource(&UuidGenerator::generateV4) {}

Random MapGenerator::randomlySeeded() {
    const QByteArray bytes = crypto::randomBytes(8);
    std::uint64_t seed = 0;
    // The first byte ends up highest. Without the cast, a byte above 0x7F could be sign-extended
    // and overwrite the bits gathered so far.
    for (char b : bytes) seed = seed << 8 | static_cast<unsigned char>(b);
    return Random(seed);
}

MapData MapGenerator::generateMap(const QString& battlefrontUuid, int level, int firstClickX, int firstClickY,
                                  const std::optional<QString>& previousMapUuid) {
    if (firstClickX < 0 || firstClickX >= width || firstClickY < 0 || firstClickY >= height)
        throw ArgumentError(QStringLiteral("首次点击位置超出棋盘范围"));
    // Cleared after the range check, so a click off the board throws and leaves the previous
    // report as it was.
    _report = {};
    const QString uuid = _uuidSource();
    const int mineCount = Constants::calculateMineCount(level);

    const auto build = [&](const Layout& layout) {
        std::vector<bool> mines(static_cast<std::size_t>(width * height));
        // The bitmap's input is row by row: cell (x, y) goes to y * width + x.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mines[static_cast<std::size_t>(y * width + x)] = layout[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        MapData map;
        map.uuid = uuid;
        map.bitmapBase64 = MapData::encodeBitmapBase64(mines, width, height);
        map.mineCount = mineCount;
        map.createdAt = now();
        map.level = level;
        map.width = width;
        map.height = height;
        map.firstClickX = firstClickX;
        map.firstClickY = firstClickY;
        map.previousMapUuid = previousMapUuid;
        map.locked = false;
        map.battlefrontUuid = battlefrontUuid;
        map.spareFlag = false;
        return map;
    };

    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        _report.attempts = attempt;
        Layout layout = _makeLayout(mineCount, firstClickX, firstClickY);
        try {
            _ensureNo5050Guess(layout, firstClickX, firstClickY);
        } catch (const MapGenerationException&) {
            // Only a failed check leads to another attempt; other exceptions leave generateMap.
            continue;
        }
        return build(layout);
    }
    _report.untested = true;
    debugPrint(QStringLiteral("地图生成：%1 次尝试均未通过无猜测检查，关卡 %2 使用未经检查的布局")
                   .arg(kAttempts)
                   .arg(level));
    // This layout skips just the check: _makeLayout still keeps the mines away from the click as
    // far as the count allows.
    return build(_makeLayout(mineCount, firstClickX, firstClickY));
}

MapGenerator::Layout MapGenerator::_makeLayout(int count, int x, int y) {
    Layout layout{};
    _placeMines(layout, count, _getSafeZone(x, y));
    _ensureFirstClickEmpty(layout, x, y);
    return layout;
}

// The block isn't clipped: a click at (0, 0) yields (-1, -1) too. The nine entries in fixed order
// put the clicked cell at index 4, where _placeMines looks for it, so callers that turn entries
// into cells must clip them themselves.
std::vector<std::pair<int, int>> MapGenerator::_getSafeZone(int x, int y) {
    std::vector<std::pair<int, int>> zone;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) zone.emplace_back(x + dx, y + dy);
    return zone;
}

void MapGenerator::_placeMines(Layout& layout, int count, const std::vector<std::pair<int, int>>& safeZone) {
    std::vector<std::pair<int, int>> cells;
    cells.reserve(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) cells.emplace_back(x, y);
    // A Fisher-Yates shuffle from the end: cell i swaps with one at 0 to i, itself included, so
    // that all orders are equally likely. Taking mines from the front of the list then gives a
    // random choice without repeats.
    for (std::size_t i = cells.size() - 1; i > 0; --i)
        std::swap(cells[i], cells[static_cast<std::size_t>(uniformBelow(_random, i + 1))]);

    const auto inZone = [&](const std::pair<int, int>& c) {
        return std::find(safeZone.begin(), safeZone.end(), c) != safeZone.end();
    };
    int placed = 0;
    for (const auto& c : cells) {
        if (placed >= count) break;
        if (inZone(c)) continue;
        auto&& cell = layout[static_cast<std::size_t>(c.second)][static_cast<std::size_t>(c.first)];
        if (!cell) {
            cell = true;
            ++placed;
        }
    }
    // Only when the board outside the safe zone is full (level 372 on): the block around the
    // click takes mines too, but the clicked cell itself never does.
    const std::pair<int, int> clicked = safeZone[safeZone.size() / 2];
    // Walks the same shuffled order again. Cells mined in the first pass are passed over, so what
    // remains to fill is the click's neighbours; if those run out too, fewer than count mines are
    // placed.
    for (const auto& c : cells) {
        if (placed >= count) break;
        if (c == clicked) continue;
        auto&& cell = layout[static_cast<std::size_t>(c.second)][static_cast<std::size_t>(c.first)];
        if (!cell) {
            cell = true;
            ++placed;
        }
    }
}

// Moves mines beside the click to the first free cells outside its block, in reading order,
// keeping the number of mines. If no free cell is left there, the remaining mines stay beside the
// click.
void MapGenerator::_ensureFirstClickEmpty(Layout& layout, int x, int y) {
    if (_countMinesAround(layout, x, y) == 0) return;
    std::vector<std::pair<int, int>> neighbours;
    forEachNeighbour(
        x, y,
        [&](int nx, int ny) {
            if (layout[static_cast<std::size_t>(ny)][static_cast<std::size_t>(nx)]) neighbours.emplace_back(nx, ny);
        },
        width, height);
    std::size_t next = 0;
    for (int cy = 0; cy < height && next < neighbours.size(); ++cy)
        for (int cx = 0; cx < width && next < neighbours.size(); ++cx) {
            if (inBlock(cx, cy, x, y) || layout[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)]) continue;
            // One free cell takes one mine; both loops stop once the list is used up, which keeps
            // this index in range.
            const auto [nx, ny] = neighbours[next++];
            layout[static_cast<std::size_t>(ny)][static_cast<std::size_t>(nx)] = false;
            layout[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] = true;
        }
}

void MapGenerator::_ensureNo5050Guess(Layout& layout, int x, int y) {
    CellSet mines = toCells(layout);
    CellSet block;
    // Clipping matters because CellSet::index doesn't check its input: (-1, 1) would give 15,
    // which is cell (15, 0) at the other end of the row above.
    for (const auto& [bx, by] : _getSafeZone(x, y))
        if (isOnBoard(bx, by, width, height)) block.set(CellSet::index(bx, by));
    const auto result = NoGuessCheck::check(width, height, mines, x, y, block, &_random, NoGuessCheck::Options{});
    // Repairs add up over the attempts, while runs keeps the latest check's figure. Both are set
    // before the throw, so rejected attempts show in the report.
    _report.repairs += result.repairs;
    _report.runs = result.runs;
    if (!result.proven) throw MapGenerationException(QStringLiteral("地图包含死猜，需要重新生成"));
    // Reached only for a proven layout; without this copy the caller would build the map from the
    // mines as they were before the repairs.
    fromCells(mines, layout);
}

int MapGenerator::_countMinesAround(const Layout& layout, int x, int y) {
    int n = 0;
    forEachNeighbour(
        x, y, [&](int nx, int ny) { n += layout[static_cast<std::size_t>(ny)][static_cast<std::size_t>(nx)] ? 1 : 0; },
        width, height);
    return n;
}

}  // namespace zelvar
