/*
 * Takes live clicks and recorded actions down one path: check the click, choose the action,
 * perform it, pass it on for saving. The choice depends on the cell's state and value and on the
 * operation mode; the logic service then carries it out, and a win is looked for afterwards. The
 * set of held cells stands apart from this and changes nothing on the board.
 */
#include "engine/impl/input_handler_service_impl.h"

#include "core/util/debug_print.h"
#include "engine/contracts/board_service.h"
#include "engine/contracts/logic_service.h"
#include "engine/contracts/state_service.h"

namespace zelvar {

QCoro::Task<> InputHandlerServiceImpl::handleCellClick(int x, int y, bool isLongPress, bool isRightClick) {
    if (!_state) co_return;
    // Recorded actions can come from the web service: a cell outside the board is dropped.
    if (!isOnBoard(x, y)) {
        debugPrint(QStringLiteral("忽略棋盘外的点击: %1,%2").arg(x).arg(y));
        co_return;
    }
    if (_state->isLoading()) {
        debugPrint(QStringLiteral("正在加载远程数据，忽略用户点击"));
        co_return;
    }
    const int gameState = _state->gameState();
    if (gameState == GameState::Won || gameState == GameState::Lost) co_return;
    // The map is made only now, when the first cell is known. Playing must be set before the
    // action runs, because performGameAction counts actions and checks for a win in that state
    // alone.
    if (gameState == GameState::Ready) {
        co_await _state->generateMap(x, y);
        _state->setGameState(GameState::Playing);
    }
    const GameActionType type = actionTypeFor(x, y, isLongPress, isRightClick);
    co_await performGameAction(x, y, type);
    const ActionType kind =
        isLongPress ? ActionType::longPressEnd : isRightClick ? ActionType::rightClick : ActionType::leftClick;
    co_await _state->saveUserAction(x, y, kind);
}

GameActionType InputHandlerServiceImpl::actionTypeFor(int x, int y, bool isLongPress, bool isRightClick) const {
    const int cellState = _board.getCellState(x, y);
    // An open number is a chord whichever button was used and whatever the mode.
    if (cellState == CellState::Revealed && _board.getCellValue(x, y) > 0) return GameActionType::chord;
    const bool secondary = isLongPress || isRightClick;
    const bool flagMode = _state && _state->operationMode() == OperationMode::Flag;
    // Flag mode swaps the two kinds of click: there a left click gives false != true and flags,
    // while a long press gives true != true and reveals.
    if (secondary != flagMode) return cellState == CellState::Flagged ? GameActionType::unflag : GameActionType::flag;
    return GameActionType::reveal;
}

QCoro::Task<GameActionType> InputHandlerServiceImpl::determineGameActionType(int x, int y, bool isLongPress,
                                                                              bool isRightClick) {
    co_return actionTypeFor(x, y, isLongPress, isRightClick);
}

QCoro::Task<> InputHandlerServiceImpl::performGameAction(int x, int y, GameActionType type) {
    if (!_state) co_return;
    StateService& state = *_state;
    switch (type) {
    case GameActionType::reveal: co_await _logic.revealCell(x, y, _board, state); break;
    case GameActionType::flag:
        co_await _logic.flagCell(x, y, _board, state);
        _logic.updateMiningMethodForFlagAction(state);
        break;
    case GameActionType::unflag: co_await _logic.unflagCell(x, y, _board, state); break;
    case GameActionType::chord: co_await _logic.chordCell(x, y, _board, state); break;
    }
    // The losing action is not counted; the winning one is.
    if (state.gameState() == GameState::Playing) {
        // In replay mode the replay service counts its own steps, so counting here as well would
        // double them.
        if (!state.isReplayMode() && state.currentRecord()) state.setTotalActions(state.totalActions() + 1);
        co_await _logic.checkGameCompletion(_board, state);
    }
}

QCoro::Task<> InputHandlerServiceImpl::replayAction(GameAction action) {
    if (!_state) co_return;
    switch (action.action()) {
    case ActionType::leftClick: co_await handleCellClick(action.x, action.y, false, false); break;
    case ActionType::rightClick: co_await handleCellClick(action.x, action.y, false, true); break;
    case ActionType::longPressEnd: co_await handleCellClick(action.x, action.y, true, false); break;
    case ActionType::changeSettings: {
        // An entry without an integer operationMode sets mode 0.
        int mode = 0;
        if (action.st && action.st->is_object()) {
            const auto it = action.st->find("operationMode");
            if (it != action.st->end() && it->is_number_integer()) mode = it->get<int>();
        }
        _state->setOperationMode(mode);
        break;
    }
    case ActionType::longPressStart: break;
    }
}

// Holding an open number also holds its hidden neighbours, the cells a chord there could open;
// flagged ones are left out. Each call replaces the previous set, and a cell off the board just
// empties it.
void InputHandlerServiceImpl::holdCell(int x, int y) {
    _heldCells.clear();
    if (!isOnBoard(x, y)) return;
    _heldCells.insert(key(x, y));
    if (_board.getCellState(x, y) != CellState::Revealed || _board.getCellValue(x, y) == 0) return;
    forEachNeighbour(x, y, [&](int nx, int ny) {
        if (_board.getCellState(nx, ny) == CellState::Hidden) _heldCells.insert(key(nx, ny));
    });
}

}  // namespace zelvar
