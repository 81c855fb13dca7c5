#include "engine/impl/logic_service_impl.h"

#include <deque>
#include <utility>
#include <vector>

#include "core/util/async.h"
#include "core/util/clock.h"
#include "engine/contracts/board_service.h"
#include "engine/contracts/state_service.h"

namespace zelvar {
namespace {

bool onBoard(int x, int y) { return x >= 0 && x < kBoardWidth && y >= 0 && y < kBoardHeight; }

// Calls f(nx, ny) for the in-board neighbours of (x, y): rows from the top, then columns
// from the left. The order matters: a chord opens its cells in this order.
template <typename F>
void forEachNeighbour(int x, int y, F&& f) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && onBoard(x + dx, y + dy)) f(x + dx, y + dy);
}

}  // namespace

QCoro::Task<> LogicServiceImpl::revealCell(int x, int y, BoardService& board, StateService& state) {
    if (board.getCellState(x, y) != kHidden) co_return;
    board.setCellState(x, y, kRevealed);
    const int value = board.getCellValue(x, y);
    if (value == kMineValue) {
        state.setGameState(kGameLost);
        hitMine(x, y, board);
        co_await endGame(state);
    } else if (value == 0) {
        expandEmptyArea(x, y, board);
    }
}

void LogicServiceImpl::expandEmptyArea(int x, int y, BoardService& board) {
    // Breadth-first flood. A flag inside the area stays closed and stops the spread; the
    // visited marks keep a later flood from handling a cell twice.
    if (board.isCellVisited(x, y)) return;
    board.markCellVisited(x, y);
    std::deque<std::pair<int, int>> queue{{x, y}};
    while (!queue.empty()) {
        const auto [cx, cy] = queue.front();
        queue.pop_front();
        forEachNeighbour(cx, cy, [&](int nx, int ny) {
            if (board.isCellVisited(nx, ny) || board.getCellState(nx, ny) != kHidden) return;
            board.setCellState(nx, ny, kRevealed);
            board.markCellVisited(nx, ny);
            if (board.getCellValue(nx, ny) == 0) queue.emplace_back(nx, ny);
        });
    }
}

QCoro::Task<> LogicServiceImpl::chordCell(int x, int y, BoardService& board, StateService& state) {
    const int value = board.getCellValue(x, y);
    if (board.getCellState(x, y) != kRevealed || value == 0) co_return;
    int flags = 0;
    std::vector<std::pair<int, int>> hidden;
    forEachNeighbour(x, y, [&](int nx, int ny) {
        const int s = board.getCellState(nx, ny);
        if (s == kFlagged) ++flags;
        else if (s == kHidden) hidden.emplace_back(nx, ny);
    });
    if (flags != value) co_return;
    // Every collected cell opens, even after a mine; endGame completes the record only once.
    for (const auto& [nx, ny] : hidden) co_await revealCell(nx, ny, board, state);
}

QCoro::Task<> LogicServiceImpl::flagCell(int x, int y, BoardService& board, StateService& state) {
    if (board.getCellState(x, y) != kHidden) co_return;
    board.setCellState(x, y, kFlagged);
    state.setFlaggedCount(state.flaggedCount() + 1);
    state.setRemainingMines(state.remainingMines() - 1);
}

QCoro::Task<> LogicServiceImpl::unflagCell(int x, int y, BoardService& board, StateService& state) {
    if (board.getCellState(x, y) != kFlagged) co_return;
    board.setCellState(x, y, kHidden);
    state.setFlaggedCount(state.flaggedCount() - 1);
    state.setRemainingMines(state.remainingMines() + 1);
}

void LogicServiceImpl::hitMine(int x, int y, BoardService& board) {
    if (onBoard(x, y) && board.getCellValue(x, y) == kMineValue) board.setCellState(x, y, kRevealed);
}

QCoro::Task<> LogicServiceImpl::endGame(StateService& state) {
    const auto& current = state.currentRecord();
    if (!current || state.isReplayMode() || current->isCompleted()) co_return;
    const bool isWin = state.gameState() == kGameWon;
    const GameRecord completed = current->complete(now(), isWin);
    state.setCurrentRecord(completed);
    co_await state.saveRecord();
    if (isWin) {
        co_await state.markCurrentMapComplete();
        co_await state.markCurrentBattlefrontComplete(completed.miningMethod());
    }
}

QCoro::Task<> LogicServiceImpl::checkGameCompletion(BoardService& board, StateService& state) {
    if (state.gameState() != kGamePlaying) co_return;
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            if (board.getCellValue(x, y) != kMineValue && board.getCellState(x, y) != kRevealed) co_return;
    state.setGameState(kGameWon);
    co_await endGame(state);
}

void LogicServiceImpl::updateMiningMethodForFlagAction(StateService& state) {
    const auto& current = state.currentRecord();
    if (!current || state.isReplayMode() || current->miningMethod() != MiningMethod::blind) return;
    state.setCurrentRecord(current->withMiningMethod());
    startDetached(state.saveRecord(), QStringLiteral("保存记录失败"));
}

}  // namespace zelvar
