#pragma once
// The board's codes by name in QML: CellState.Flagged, GameState.Won, OperationMode.Flag.
// Qt 6.4's type registrar cannot take a foreign namespace (it asks for the namespace's meta
// type), so each QML namespace names the same values again; the checks below keep them equal.
#include <QtQml/qqmlregistration.h>

#include "core/records/board.h"

namespace zelvar::qml {

namespace CellStateNames {
Q_NAMESPACE
QML_NAMED_ELEMENT(CellState)
enum Value { Hidden = CellState::Hidden, Revealed = CellState::Revealed, Flagged = CellState::Flagged };
Q_ENUM_NS(Value)
}  // namespace CellStateNames

namespace GameStateNames {
Q_NAMESPACE
QML_NAMED_ELEMENT(GameState)
enum Value { Ready = GameState::Ready, Playing = GameState::Playing, Won = GameState::Won, Lost = GameState::Lost };
Q_ENUM_NS(Value)
}  // namespace GameStateNames

namespace OperationModeNames {
Q_NAMESPACE
QML_NAMED_ELEMENT(OperationMode)
enum Value { Reveal = OperationMode::Reveal, Flag = OperationMode::Flag };
Q_ENUM_NS(Value)
}  // namespace OperationModeNames

static_assert(int(CellStateNames::Flagged) == 2 && int(GameStateNames::Lost) == 3 &&
              int(OperationModeNames::Flag) == 1);

}  // namespace zelvar::qml
