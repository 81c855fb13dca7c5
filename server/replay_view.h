#pragma once
// The replay page: a link to any stored game record, played in a browser. The page (HTML,
// script, style sheet, pictures and the digits' face) is compiled into the server; its data is
// one read-only JSON reply with the record, its map, the names shown beside it, the level's
// statistics and the board's changes after each action, all computed here by the engine's own
// replay, so that the page only applies states and never plays the rules itself.
//   GET /replay/UUID          the page
//   GET /replay/UUID/data     the record's JSON
//   GET /replay/files/NAME    the page's files
// Every reply carries a strict Content-Security-Policy, nosniff and a referrer policy.
#include <QString>
#include <vector>

#include "api_messages.h"
#include "core/records/game_action.h"
#include "core/records/json.h"
#include "core/records/map_data.h"

namespace zelvar::server {

class DataAccess;

// The longest pause the replay waits between two actions, in milliseconds.
inline constexpr int kReplayMaxWaitMs = 9900;

ApiReply replayPage(const QString& recordUuid);
ApiReply replayFile(const QString& name);
ApiReply replayData(DataAccess& data, const QString& recordUuid);

// The board before the first action and after each action of `actions` replayed on `map`:
// "values" (the 480 cell values, row by row) and "frames", one for each action with its cell,
// its wait ("waitMs", at most kReplayMaxWaitMs, "overMax" beyond), the cells it changed
// ("changes": [index, state] pairs, index = y * 16 + x) and the counters after it (remaining
// mines, action count, elapsed milliseconds, operation mode, game state).
Json replayFrames(const MapData& map, const std::vector<GameAction>& actions);

}  // namespace zelvar::server
