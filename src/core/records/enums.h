#pragma once
// The enumerations the engine and the records share. A value's index is its position here,
// and that index is what a record stores.
#include <QString>
#include <cstdint>

namespace zelvar {

enum class StartGameType { newBattle, nextLevel, restartCurrentLevel, resetCurrentMap };
enum class BattlefrontOrigin { local, remote, replay };
enum class MiningMethod { blind, flag };
enum class BattlefrontMiningMethod { allBlind, hasBlind, allFlag };
enum class ActionType { leftClick, rightClick, longPressStart, longPressEnd, changeSettings };
enum class GameRecordStatus { playing, win, lose };
enum class GameActionType { reveal, flag, unflag, chord };

// Decoding of stored codes: an unknown code reads as the first value, except that a
// battlefront's origin and mining method also treat 0 and every other unknown code alike.
BattlefrontOrigin battlefrontOriginFromCode(std::int64_t code);
MiningMethod miningMethodFromCode(std::int64_t code);
BattlefrontMiningMethod battlefrontMiningMethodFromCode(std::int64_t code);
ActionType actionTypeFromCode(std::int64_t code);

template <typename E>
constexpr int code(E value) { return static_cast<int>(value); }

// Text forms: the type's name, a point and the value's name ("ActionType.leftClick").
QString toString(StartGameType v);
QString toString(BattlefrontOrigin v);
QString toString(MiningMethod v);
QString toString(BattlefrontMiningMethod v);
QString toString(ActionType v);
QString toString(GameRecordStatus v);
QString toString(GameActionType v);

}  // namespace zelvar
