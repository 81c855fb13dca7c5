#pragma once
#include <QCoro/QCoroTask>

#include "core/records/enums.h"
#include "core/records/game_action.h"

namespace zelvar {

// Turns pointer input on a cell into a game action and applies it.
class InputHandlerService {
public:
    virtual ~InputHandlerService() = default;
    virtual QCoro::Task<> handleCellClick(int x, int y, bool isLongPress, bool isRightClick) = 0;
    virtual QCoro::Task<GameActionType> determineGameActionType(int x, int y, bool isLongPress, bool isRightClick) = 0;
    virtual QCoro::Task<> performGameAction(int x, int y, GameActionType type) = 0;
    virtual QCoro::Task<> replayAction(GameAction action) = 0;
    virtual void holdCell(int x, int y) = 0;
    virtual void cancelHoldCell() = 0;
    virtual bool isCellHeld(int x, int y) const = 0;
};

}  // namespace zelvar
