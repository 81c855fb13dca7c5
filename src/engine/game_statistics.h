#pragma once
// What competitive players compare, measured from a recorded game by replaying it with the
// game's own rules: the board's 3BV and how much of it was cleared, clicks and useful clicks
// (those that changed the board: opened cells, placed or lifted a flag), time, 3BV per second
// and efficiency (cleared 3BV per useful click). Per level, and summed per battlefront.
#include <vector>

#include "core/records/game_record.h"
#include "core/records/map_data.h"

namespace zelvar {

struct LevelStatistics {
    int level = 0;
    int threeBv = 0;        // the board's
    int solvedThreeBv = 0;  // cleared by the game's end (all of it on a win)
    int clicks = 0;         // clicks on the board while the game was on
    int usefulClicks = 0;   // clicks that changed the board
    int actions = 0;        // the game's own count: its clicks but the one that lost it
    double seconds = 0;     // playing time
    bool won = false;

    double threeBvPerSecond() const { return seconds > 0 ? solvedThreeBv / seconds : 0; }
    double efficiency() const { return usefulClicks > 0 ? static_cast<double>(solvedThreeBv) / usefulClicks : 0; }
};

// A recorded game of `map`, replayed action by action.
LevelStatistics measureLevel(const MapData& map, const GameRecord& record);

// A battlefront's levels added up: 3BV, clicks and time of every level given.
LevelStatistics sumLevels(const std::vector<LevelStatistics>& levels);

}  // namespace zelvar
