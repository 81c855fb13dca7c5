/*
 * Holds the cells and a running count of the safe ones not yet opened, so that a win check needs
 * no scan. Changes to the whole board recount it, while a single state change only adjusts it.
 */
#include "engine/impl/board_service_impl.h"

namespace zelvar {

BoardServiceImpl::BoardServiceImpl(QObject* parent) : BoardService(parent) { initializeBoard(); }

void BoardServiceImpl::initializeBoard() {
    _cellValues = {};
    _cellStates = {};
    _cellVisited = {};
    _countSafeCellsLeft();
    announceChange();
}

void BoardServiceImpl::resetVisited() {
    _cellVisited = {};
    announceChange();
}

// Replaces the values only: states and visited marks stay, so a fresh game needs initializeBoard
// first.
void BoardServiceImpl::loadMapToBoard(const Grid& grid) {
    // A grid of another shape (a damaged or foreign map) fills what fits; the rest stays 0.
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            _cellValues[y][x] = y < int(grid.size()) && x < int(grid[y].size()) ? grid[y][x] : 0;
    _countSafeCellsLeft();
    announceChange();
}

void BoardServiceImpl::setCellState(int x, int y, int state) {
    int& now = _cellStates[y][x];
    // Opening a safe cell adds 0 - 1 = -1, closing it again adds 1, and flagging a hidden one adds
    // 0.
    if (_cellValues[y][x] != kMineValue)
        _safeCellsLeft += int(now == CellState::Revealed) - int(state == CellState::Revealed);
    now = state;
    announceChange();
}

void BoardServiceImpl::_countSafeCellsLeft() {
    _safeCellsLeft = 0;
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            _safeCellsLeft += _cellValues[y][x] != kMineValue && _cellStates[y][x] != CellState::Revealed;
}

// Leaves out flagged cells but includes hidden mines, unlike the safe count.
int BoardServiceImpl::unrevealedCount() const {
    int n = 0;
    for (const auto& row : _cellStates)
        for (int s : row) n += s == CellState::Hidden;
    return n;
}

}  // namespace zelvar
