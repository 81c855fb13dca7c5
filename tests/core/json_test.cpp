#include <gtest/gtest.h>

#include "core/records/game_action.h"
#include "core/records/map_data.h"
#include "core/util/errors.h"

using namespace zelvar;

TEST(GameActionJson, RoundTrip) {
    GameAction a{.s = 1, .x = -1, .y = -1, .a = 4, .t = 0, .st = Json{{"operationMode", 0}}};
    EXPECT_EQ(a.toJson().dump(), R"({"s":1,"x":-1,"y":-1,"a":4,"t":0,"st":{"operationMode":0}})");
    EXPECT_EQ(GameAction::fromJson(a.toJson()), a);
}
