/*
 * Converts one recorded action to and from its JSON object, leaving the checks on input to
 * JsonReader.
 */
#include "core/records/game_action.h"

#include "core/records/json_read.h"

namespace zelvar {

Json GameAction::toJson() const {
    Json j;
    j["s"] = s;
    j["x"] = x;
    j["y"] = y;
    j["a"] = a;
    j["t"] = t;
    // Without a snapshot the key is left out, which fromJson reads back as nullopt.
    if (st) j["st"] = *st;
    return j;
}

GameAction GameAction::fromJson(const Json& j) {
    const JsonReader r(j, "GameAction");
    GameAction g;
    g.s = r.integer("s");
    g.x = r.integer("x");
    g.y = r.integer("y");
    // An unknown code is replaced here: 7 becomes 0, leftClick.
    g.a = code(actionTypeFromCode(r.integer64("a")));
    g.t = r.integer64("t");
    g.st = r.optionalObject("st");
    return g;
}

}  // namespace zelvar
