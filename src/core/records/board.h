#pragma once
// The board's vocabulary, one home for the engine, the screens and QML: the board's size, the
// value of a mine, the cell states, the game states and the operation modes, with the bounds
// check, the walk over a cell's neighbours that every rule uses, and the level as shown.
//
// The codes are whole numbers in the records and the engine's contracts (a cell state of 2 is
// a flag everywhere); these types give them their names. From QML: CellState.Flagged,
// GameState.Won, OperationMode.Flag.
#include <QObject>

namespace zelvar {

inline constexpr int kBoardWidth = 16;   // columns; x runs from 0 to 15
inline constexpr int kBoardHeight = 30;  // rows; y runs from 0 to 29
inline constexpr int kMineValue = 9;     // a cell's value when it holds a mine; else 0..8

namespace CellState {
Q_NAMESPACE
enum Value { Hidden = 0, Revealed = 1, Flagged = 2 };
Q_ENUM_NS(Value)
}  // namespace CellState

namespace GameState {
Q_NAMESPACE
// Ready waits for the first click of a map.
enum Value { Ready = 0, Playing = 1, Won = 2, Lost = 3 };
Q_ENUM_NS(Value)
}  // namespace GameState

namespace OperationMode {
Q_NAMESPACE
// What a plain click does.
enum Value { Reveal = 0, Flag = 1 };
Q_ENUM_NS(Value)
}  // namespace OperationMode

// Whether (x, y) is a cell of a width x height board (the game's board by default).
constexpr bool isOnBoard(int x, int y, int width = kBoardWidth, int height = kBoardHeight) {
    return x >= 0 && x < width && y >= 0 && y < height;
}

// Calls f(nx, ny) for each neighbour of (x, y) that lies on the board: eight in the middle,
// five on an edge, three in a corner. Row by row, from the top left.
template <class F>
void forEachNeighbour(int x, int y, F&& f, int width = kBoardWidth, int height = kBoardHeight) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && isOnBoard(x + dx, y + dy, width, height)) f(x + dx, y + dy);
}

// The level as the player reads it: ordinary levels from 1 (level 0 shows 1), newbie levels
// -15 … -1 as 1 … 15.
constexpr int displayLevel(int level) {
    return level < 0 ? level + 16 : level + 1;
}

// Newbie battlefronts run the levels below zero.
constexpr bool isNewbieLevel(int level) {
    return level < 0;
}

// The level a battlefront starts at: 0, or -15 for a newbie battlefront.
constexpr int firstLevel(bool newbie) {
    return newbie ? -15 : 0;
}
constexpr bool isFirstLevel(int level) {
    return level == firstLevel(false) || level == firstLevel(true);
}

}  // namespace zelvar
