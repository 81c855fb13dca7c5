/*
 * Keeps a fixed-size board in three arrays indexed row first, as [y][x], and serves single cells
 * from them. The accessors do not check their coordinates, so callers must pass cells that lie on
 * the board.
 */
#pragma once
#include <array>

#include "engine/contracts/board_service.h"

namespace zelvar {

class BoardServiceImpl final : public BoardService {
    Q_OBJECT
public:
    explicit BoardServiceImpl(QObject* parent = nullptr);

    void initializeBoard() override;
    void resetVisited() override;
    void loadMapToBoard(const Grid& grid) override;
    int getCellValue(int x, int y) const override { return _cellValues[y][x]; }
    int getCellState(int x, int y) const override { return _cellStates[y][x]; }
    void setCellState(int x, int y, int state) override;
    bool isCellVisited(int x, int y) const override { return _cellVisited[y][x]; }
    // Sends no change notice, unlike setCellState.
    void markCellVisited(int x, int y) override { _cellVisited[y][x] = true; }
    int unrevealedCount() const override;
    int safeCellsLeft() const override { return _safeCellsLeft; }

private:
    void _countSafeCellsLeft();
    template <typename T>
    using Cells = std::array<std::array<T, kBoardWidth>, kBoardHeight>;
    Cells<int> _cellValues{};
    Cells<int> _cellStates{};
    Cells<bool> _cellVisited{};
    // Includes safe cells under a flag, so a wrongly flagged one still holds off the win.
    int _safeCellsLeft = 0;  // kept with every change of a value or a state
};

}  // namespace zelvar
