/*
 * Declares the click handler, which owns none of the services it works with, so they must outlive
 * it. The board and logic services are fixed at construction, while the state service is set later
 * through setStateService; until then clicks, actions and replayed entries return without effect.
 */
#pragma once
#include <QSet>
#include <QString>

#include "engine/contracts/input_handler_service.h"

namespace zelvar {

class BoardService;
class LogicService;
class StateService;

// Turns a click on a cell into a game step, and replays recorded clicks through the same path.
class InputHandlerServiceImpl final : public InputHandlerService {
public:
    InputHandlerServiceImpl(BoardService& board, LogicService& logic) : _board(board), _logic(logic) {}
    void setStateService(StateService* state) { _state = state; }

    QCoro::Task<> handleCellClick(int x, int y, bool isLongPress, bool isRightClick) override;
    QCoro::Task<GameActionType> determineGameActionType(int x, int y, bool isLongPress, bool isRightClick) override;
    QCoro::Task<> performGameAction(int x, int y, GameActionType type) override;
    QCoro::Task<> replayAction(GameAction action) override;
    void holdCell(int x, int y) override;
    void cancelHoldCell() override { _heldCells.clear(); }
    bool isCellHeld(int x, int y) const override { return _heldCells.contains(key(x, y)); }

private:
    // Cell x 3, y 5 becomes "3,5"; the comma keeps 1,23 apart from 12,3.
    static QString key(int x, int y) { return QString::number(x) + QLatin1Char(',') + QString::number(y); }
    GameActionType actionTypeFor(int x, int y, bool isLongPress, bool isRightClick) const;
    BoardService& _board;
    LogicService& _logic;
    StateService* _state = nullptr;
    QSet<QString> _heldCells;
};

}  // namespace zelvar
