/*
 * Translates stored integer codes into enumerators, and enumerators into text. Decoding accepts
 * any integer and falls back to a default enumerator, so it never fails. The text forms go through
 * code() and one shared lookup in a list of names. Both directions rest on the position of each
 * enumerator, so reordering an enum means changing its decoder and its name list too.
 */
#include "core/records/enums.h"

#include <array>

namespace zelvar {
namespace {
// N is deduced from the list passed in. An index outside the list gives "?" instead of reading
// past its end: index 2 with two names gives "MiningMethod.?".
template <std::size_t N>
QString name(const char* type, const std::array<const char*, N>& names, int index) {
    const char* value = index >= 0 && static_cast<std::size_t>(index) < N ? names[static_cast<std::size_t>(index)] : "?";
    return QString::fromLatin1(type) + QLatin1Char('.') + QString::fromLatin1(value);
}
}  // namespace

BattlefrontOrigin battlefrontOriginFromCode(std::int64_t c) {
    return c == 1 ? BattlefrontOrigin::remote : c == 2 ? BattlefrontOrigin::replay : BattlefrontOrigin::local;
}
MiningMethod miningMethodFromCode(std::int64_t c) { return c == 1 ? MiningMethod::flag : MiningMethod::blind; }
BattlefrontMiningMethod battlefrontMiningMethodFromCode(std::int64_t c) {
    return c == 1 ? BattlefrontMiningMethod::hasBlind
                  : c == 2 ? BattlefrontMiningMethod::allFlag : BattlefrontMiningMethod::allBlind;
}
// The range is tested before the cast, and 4 is changeSettings, the last enumerator; 5 reads as
// leftClick. A new enumerator needs a higher bound here.
ActionType actionTypeFromCode(std::int64_t c) {
    return c >= 0 && c <= 4 ? static_cast<ActionType>(c) : ActionType::leftClick;
}

// The names must stand in enum order; a swapped pair would still compile.
QString toString(StartGameType v) {
    return name("StartGameType", std::array{"newBattle", "nextLevel", "restartCurrentLevel", "resetCurrentMap"}, code(v));
}
QString toString(BattlefrontOrigin v) {
    return name("BattlefrontOrigin", std::array{"local", "remote", "replay"}, code(v));
}
QString toString(MiningMethod v) { return name("MiningMethod", std::array{"blind", "flag"}, code(v)); }
QString toString(BattlefrontMiningMethod v) {
    return name("BattlefrontMiningMethod", std::array{"allBlind", "hasBlind", "allFlag"}, code(v));
}
QString toString(ActionType v) {
    return name("ActionType",
                std::array{"leftClick", "rightClick", "longPressStart", "longPressEnd", "changeSettings"}, code(v));
}
QString toString(GameRecordStatus v) { return name("GameRecordStatus", std::array{"playing", "win", "lose"}, code(v)); }
QString toString(GameActionType v) {
    return name("GameActionType", std::array{"reveal", "flag", "unflag", "chord"}, code(v));
}

}  // namespace zelvar
