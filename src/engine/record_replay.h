#pragma once
// A recorded game played again, action by action, with the game's own rules (the board, the
// rules and the input handling of the engine) and no store: for measuring a game and for
// checking one that arrives from elsewhere.
#include <memory>

#include "core/records/game_action.h"
#include "core/records/map_data.h"

namespace zelvar {

class BoardService;

class RecordReplay {
public:
    // The map's board, every cell closed, the game running (its first click is the first
    // action to apply).
    explicit RecordReplay(const MapData& map);
    ~RecordReplay();
    RecordReplay(const RecordReplay&) = delete;
    RecordReplay& operator=(const RecordReplay&) = delete;

    // Applies one recorded action as the game applies it: a click after the game ended
    // changes nothing; a change of settings switches the operation mode.
    void apply(const GameAction& action);

    int gameState() const;     // GameState: Playing until a win or a loss
    bool placedFlags() const;  // a flag was ever placed
    const BoardService& board() const;
    const Grid& grid() const;

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
};

}  // namespace zelvar
