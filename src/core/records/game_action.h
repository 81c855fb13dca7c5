#pragma once
#include <cstdint>
#include <optional>

#include "core/records/enums.h"
#include "core/records/json.h"

namespace zelvar {

// One recorded input of a game. The short names are also the JSON keys.
struct GameAction {
    int s = 1;   // sequence number, from 1
    int x = -1;  // column; -1 when the action has no cell
    int y = -1;  // row; -1 when the action has no cell
    int a = code(ActionType::leftClick);  // stored code, kept as it was read
    std::int64_t t = 0;                   // milliseconds since the previous action
    std::optional<Json> st{};               // settings snapshot ({"operationMode": 0|1})

    ActionType action() const { return actionTypeFromCode(a); }
    Json toJson() const;
    // Reads the JSON form; throws TypeError naming the first bad key.
    static GameAction fromJson(const Json& j);
    QString toString() const { return prettyJson(toJson()); }
    bool operator==(const GameAction&) const = default;
};

}  // namespace zelvar
