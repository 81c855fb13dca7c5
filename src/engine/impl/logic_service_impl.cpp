#include "engine/impl/logic_service_impl.h"

#include <deque>
#include <utility>
#include <vector>

#include "core/util/async.h"
#include "core/util/clock.h"
#include "engine/contracts/board_service.h"
#include "engine/contracts/state_service.h"

// A chord opens its cells in the order of forEachNeighbour: rows from the top, then columns
// from the left.

namespace zelvar {

QCoro::Task<> LogicServiceImpl::revealCell(int x, int y, BoardService& board, StateService& state) {
    if (board.getCellState(x, y) != CellState::Hidden) co_return;
    const int value = board.getCellValue(x, y);
    {
        const auto batch = board.batch();  // the cell and the area it opens, in one notice
        board.setCellState(x, y, CellState::Revealed);
        if (value == 0) expandEmptyArea(x, y, board);
    }
    if (value == kMineValue) {
        state.setGameState(GameState::Lost);
        hitMine(x, y, board);
        co_await endGame(state);
    }
}

void LogicServiceImpl::expandEmptyArea(int x, int y, BoardService& board) {
    // Breadth-first flood. A flag inside the area stays closed and stops the spread; the
    // visited marks keep a later flood from handling a cell twice.
    if (board.isCellVisited(x, y)) return;
    const auto batch = board.batch();
    board.markCellVisited(x, y);
    std::deque<std::pair<int, int>> queue{{x, y}};
    while (!queue.empty()) {
        const auto [cx, cy] = queue.front();
        queue.pop_front();
        forEachNeighbour(cx, cy, [&](int nx, int ny) {
            if (board.isCellVisited(nx, ny) || board.getCellState(nx, ny) != CellState::Hidden) return;
            board.setCellState(nx, ny, CellState::Revealed);
            board.markCellVisited(nx, ny);
            if (board.getCellValue(nx, ny) == 0) queue.emplace_back(nx, ny);
        });
    }
}

QCoro::Task<> LogicServiceImpl::chordCell(int x, int y, BoardService& board, StateService& state) {
    const int value = board.getCellValue(x, y);
    if (board.getCellState(x, y) != CellState::Revealed || value == 0) co_return;
    int flags = 0;
    std::vector<std::pair<int, int>> hidden;
    forEachNeighbour(x, y, [&](int nx, int ny) {
        const int s = board.getCellState(nx, ny);
        if (s == CellState::Flagged) ++flags;
        else if (s == CellState::Hidden) hidden.emplace_back(nx, ny);
    });
    if (flags != value) co_return;
    // Every collected cell opens, even after a mine; endGame completes the record only once.
    const auto batch = board.batch();
    for (const auto& [nx, ny] : hidden) co_await revealCell(nx, ny, board, state);
}

QCoro::Task<> LogicServiceImpl::flagCell(int x, int y, BoardService& board, StateService& state) {
    if (board.getCellState(x, y) != CellState::Hidden) co_return;
    board.setCellState(x, y, CellState::Flagged);
    state.setFlaggedCount(state.flaggedCount() + 1);
    state.setRemainingMines(state.remainingMines() - 1);
}

QCoro::Task<> LogicServiceImpl::unflagCell(int x, int y, BoardService& board, StateService& state) {
    if (board.getCellState(x, y) != CellState::Flagged) co_return;
    board.setCellState(x, y, CellState::Hidden);
    state.setFlaggedCount(state.flaggedCount() - 1);
    state.setRemainingMines(state.remainingMines() + 1);
}

void LogicServiceImpl::hitMine(int x, int y, BoardService& board) {
    if (isOnBoard(x, y) && board.getCellValue(x, y) == kMineValue) board.setCellState(x, y, CellState::Revealed);
}

QCoro::Task<> LogicServiceImpl::endGame(StateService& state) {
    const auto& current = state.currentRecord();
    if (!current || state.isReplayMode() || current->isCompleted()) co_return;
    const bool isWin = state.gameState() == GameState::Won;
    // A wall clock set back since the game began would put the end before the start; the end
    // is then the start plus the time played, so the record can still be completed.
    DateTime end = now();
    if (end.isBefore(current->startTime())) end = current->startTime() + current->duration();
    const GameRecord completed = current->complete(end, isWin);
    state.setCurrentRecord(completed);
    co_await state.saveRecord();
    if (isWin) {
        co_await state.markCurrentMapComplete();
        co_await state.markCurrentBattlefrontComplete(completed.miningMethod());
    }
}

QCoro::Task<> LogicServiceImpl::checkGameCompletion(BoardService& board, StateService& state) {
    if (state.gameState() != GameState::Playing || board.safeCellsLeft() > 0) co_return;
    state.setGameState(GameState::Won);
    co_await endGame(state);
}

void LogicServiceImpl::updateMiningMethodForFlagAction(StateService& state) {
    const auto& current = state.currentRecord();
    if (!current || state.isReplayMode() || current->miningMethod() != MiningMethod::blind) return;
    state.setCurrentRecord(current->withMiningMethod());
    startDetached(state.saveRecord(), QStringLiteral("保存记录失败"));
}

}  // namespace zelvar
