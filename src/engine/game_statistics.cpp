/*
 * Replays a recorded game on a board of its own and reads the figures off that board. measureLevel
 * feeds the actions one by one into a RecordReplay and compares the cell states before and after
 * each counted click, which is how useful clicks are told from idle ones. sumLevels adds such
 * results field by field.
 */
#include "engine/game_statistics.h"

#include <array>

#include "core/game/board_value.h"
#include "engine/contracts/board_service.h"
#include "engine/record_replay.h"

namespace zelvar {
namespace {

using Cells = std::array<int, kBoardWidth * kBoardHeight>;

Cells statesOf(const BoardService& board) {
    Cells s{};
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            s[static_cast<std::size_t>(y * kBoardWidth + x)] = board.getCellState(x, y);
    return s;
}

bool isClick(const GameAction& a) {
    const ActionType t = a.action();
    return t == ActionType::leftClick || t == ActionType::rightClick || t == ActionType::longPressEnd;
}

}  // namespace

LevelStatistics measureLevel(const MapData& map, const GameRecord& record) {
    RecordReplay replay(map);
    LevelStatistics s;
    s.level = map.level;
    s.threeBv = threeBv(replay.grid());
    for (const GameAction& action : record.actions()) {
        // Decided before the action is applied, so the click that ends the game still counts and
        // those after it do not.
        const bool counts = isClick(action) && isOnBoard(action.x, action.y) && replay.gameState() == GameState::Playing;
        const Cells before = counts ? statesOf(replay.board()) : Cells{};
        replay.apply(action);
        if (!counts) continue;
        ++s.clicks;
        // Ten clicks whose last one hits a mine give clicks 10 but actions 9.
        if (replay.gameState() != GameState::Lost) ++s.actions;
        if (statesOf(replay.board()) != before) ++s.usefulClicks;
    }
    s.won = record.isWin();
    s.solvedThreeBv = solvedThreeBv(
        replay.grid(), [&](int x, int y) { return replay.board().getCellState(x, y) == CellState::Revealed; });
    s.seconds = std::chrono::duration<double>(record.duration()).count();
    return s;
}

LevelStatistics sumLevels(const std::vector<LevelStatistics>& levels) {
    LevelStatistics total;
    // An empty list is not a win; otherwise one level not won makes the whole not won.
    total.won = !levels.empty();
    for (const LevelStatistics& l : levels) {
        total.threeBv += l.threeBv;
        total.solvedThreeBv += l.solvedThreeBv;
        total.clicks += l.clicks;
        total.usefulClicks += l.usefulClicks;
        total.actions += l.actions;
        total.seconds += l.seconds;
        total.won = total.won && l.won;
    }
    return total;
}

}  // namespace zelvar
