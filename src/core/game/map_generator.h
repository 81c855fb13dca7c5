#pragma once
// MapGenerator makes the minefield of a level at the player's first click: the clicked cell and
// its neighbours are free, the mine count follows Constants::calculateMineCount, and the layout
// is played through by the no-guess check (no_guess_check.cpp), which may move mines until a
// whole game from the first click needs no guess. Ten attempts; if all fail, an eleventh layout
// is returned untested (and logged).
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/game/map_generation_exception.h"
#include "core/game/random.h"
#include "core/records/map_data.h"

namespace zelvar {

class MapGenerator {
public:
    static constexpr int width = kBoardWidth;
    static constexpr int height = kBoardHeight;
    static constexpr int kAttempts = 10;
    // The working layout: true = mine, addressed [y][x].
    using Layout = std::array<std::array<bool, kBoardWidth>, kBoardHeight>;

    // What the last generateMap did, for the tool and the benchmark.
    struct Report {
        int attempts = 0;       // checked attempts made (1..10)
        bool untested = false;  // every attempt failed; the map is the untested eleventh layout
        int runs = 0;           // games played by the check in the successful attempt
        int repairs = 0;        // repairs over all attempts
    };

    // Holds the random source; every random choice of every attempt comes from it. The default
    // is seeded unpredictably; pass a seeded one for reproducible maps.
    explicit MapGenerator(Random random = randomlySeeded());
    static Random randomlySeeded();

    // Throws ArgumentError when the click is outside the board.
    MapData generateMap(const QString& battlefrontUuid, int level, int firstClickX, int firstClickY,
                        const std::optional<QString>& previousMapUuid = std::nullopt);

    const Report& lastReport() const { return _report; }
    // Where map identifiers come from (UuidGenerator::generateV4 unless replaced, as the tool
    // does for reproducible output).
    void setUuidSource(std::function<QString()> source) { _uuidSource = std::move(source); }

private:
    friend class MapGeneratorSteps;  // tests drive the steps one by one

    static std::vector<std::pair<int, int>> _getSafeZone(int x, int y);
    void _placeMines(Layout& layout, int count, const std::vector<std::pair<int, int>>& safeZone);
    static void _ensureFirstClickEmpty(Layout& layout, int x, int y);
    void _ensureNo5050Guess(Layout& layout, int x, int y);
    static int _countMinesAround(const Layout& layout, int x, int y);
    Layout _makeLayout(int count, int x, int y);

    Random _random;
    std::function<QString()> _uuidSource;
    Report _report;
};

}  // namespace zelvar
