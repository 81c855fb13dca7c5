#include "engine/record_replay.h"

#include "core/util/run_task.h"
#include "engine/impl/board_service_impl.h"
#include "engine/impl/input_handler_service_impl.h"
#include "engine/impl/logic_service_impl.h"
#include "engine/memory_state_service.h"

namespace zelvar {

struct RecordReplay::Parts {
    Grid grid;
    BoardServiceImpl board;
    LogicServiceImpl logic;
    MemoryStateService state;
    InputHandlerServiceImpl input{board, logic};
    bool placedFlags = false;
};

RecordReplay::RecordReplay(const MapData& map) : _parts(std::make_unique<Parts>()) {
    Parts& p = *_parts;
    p.grid = map.grid();
    p.input.setStateService(&p.state);
    p.board.loadMapToBoard(p.grid);
    p.state.mineCount_ = p.state.remainingMines_ = map.mineCount;
    p.state.gameState_ = GameState::Playing;
    p.state.replay_ = true;  // nothing is recorded while replaying
}

RecordReplay::~RecordReplay() = default;

void RecordReplay::apply(const GameAction& action) {
    Parts& p = *_parts;
    const int flagsBefore = p.state.flaggedCount_;
    QCoro::Task<void> step = p.input.replayAction(action);
    if (step.isReady())
        // The rules finished without suspending (nothing here waits for a store): take the
        // outcome, an exception included, as co_await would, without a nested event loop.
        step.operator co_await().await_resume();
    else
        runTask(std::move(step));
    if (p.state.flaggedCount_ > flagsBefore) p.placedFlags = true;
}

int RecordReplay::gameState() const {
    return _parts->state.gameState_;
}
bool RecordReplay::placedFlags() const {
    return _parts->placedFlags;
}
const BoardService& RecordReplay::board() const {
    return _parts->board;
}
const Grid& RecordReplay::grid() const {
    return _parts->grid;
}

}  // namespace zelvar
