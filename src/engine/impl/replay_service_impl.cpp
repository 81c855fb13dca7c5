/*
 * Plays a recorded game back by feeding its actions to the input handler. _show loads a level's
 * map and record and turns replay mode on; from then on _index is the number of actions already
 * applied. Playback and single steps forward go through step(), while a step back rebuilds the
 * board from the start. _isReplaying keeps these from overlapping, and _playGeneration lets a
 * playback find out after its wait that it has been stopped or replaced.
 */
#include "engine/impl/replay_service_impl.h"

#include "engine/contracts/board_service.h"
#include "storage/database_service.h"
#include "engine/contracts/input_handler_service.h"
#include "engine/contracts/state_service.h"

namespace zelvar {
namespace {
// A record without a result gives Playing, so its replay ends with the game still open.
int gameStateOf(const GameRecord& record) {
    switch (record.status()) {
    case GameRecordStatus::win: return GameState::Won;
    case GameRecordStatus::lose: return GameState::Lost;
    case GameRecordStatus::playing: break;
    }
    return GameState::Playing;
}
}  // namespace

ReplayServiceImpl::ReplayServiceImpl(BoardService& board, DatabaseService& database,
                                     InputHandlerService& inputHandler, StateService& state, Scheduler& scheduler,
                                     QObject* parent)
    : ReplayService(parent),
      _board(board),
      _database(database),
      _inputHandler(inputHandler),
      _state(state),
      _scheduler(scheduler) {}

// Fetches record and map before anything is changed, so that callers can give up with the current
// game intact.
std::optional<ReplayServiceImpl::LevelReplay> ReplayServiceImpl::_findLevel(const Battlefront& battlefront,
                                                                           int level) const {
    std::optional<GameRecord> record = _database.getRecordByBattlefront(battlefront, level);
    if (!record) return std::nullopt;
    std::optional<MapData> map = _database.getMap(record->mapUuid());
    // A record must fit its map: one of another battlefront or level would replay nonsense.
    if (!map || map->battlefrontUuid != battlefront.uuid || map->level != level) return std::nullopt;
    return LevelReplay{std::move(*record), std::move(*map)};
}

QCoro::Task<> ReplayServiceImpl::replayBattlefront(Battlefront battlefront) {
    // The current battlefront changes only when there is something to replay: a battlefront
    // without a record at its latest level leaves the game as it was.
    std::optional<LevelReplay> level = _findLevel(battlefront, battlefront.latestLevel);
    if (!level) co_return;
    _state.setBattlefront(battlefront);
    auto show = _show(std::move(*level));
    co_await show;
}

QCoro::Task<> ReplayServiceImpl::switchToBattlefrontLevel(int level) {
    const auto& battlefront = _state.battlefront();
    if (!battlefront) co_return;
    std::optional<LevelReplay> found = _findLevel(*battlefront, level);
    if (!found) co_return;
    auto show = _show(std::move(*found));
    co_await show;
}

QCoro::Task<> ReplayServiceImpl::_show(LevelReplay level) {
    const GameRecord record = std::move(level.record);
    const MapData map = std::move(level.map);
    co_await _state.resetGame();
    // The old actions go and the generation moves on before the new level is loaded, so a playback
    // still waiting cannot step into it.
    _actions.reset();
    _index = 0;
    stopReplay();

    _state.setMap(map);
    _state.setPreviousMapUuid(map.previousMapUuid);
    _state.setCurrentLevel(map.level);
    _state.setMineCount(map.mineCount);
    _state.setRemainingMines(map.mineCount);
    _board.initializeBoard();
    _board.loadMapToBoard(map.grid());
    _state.setCurrentRecord(record);
    // Playing rather than Ready, or the first replayed click would generate a new map over the
    // recorded one.
    _state.setGameState(GameState::Playing);
    _state.setReplayMode(true);
    _actions = record.actions();
    _index = 0;
    notify();
}

bool ReplayServiceImpl::hasNextLevel() const {
    const auto& b = _state.battlefront();
    return b && _state.map() && _state.currentLevel() < b->latestLevel;
}

bool ReplayServiceImpl::hasPreviousLevel() const {
    if (!_state.battlefront() || !_state.map()) return false;
    const int level = _state.currentLevel();
    // Level 1 can go back to 0, and 0 goes no further. Below zero, -14 can still go to -15, where
    // it ends.
    return level > 0 || (level < 0 && level >= -14);
}

QCoro::Task<> ReplayServiceImpl::goToNextLevel() {
    if (hasNextLevel()) co_await switchToBattlefrontLevel(_state.currentLevel() + 1);
}

QCoro::Task<> ReplayServiceImpl::goToPreviousLevel() {
    if (hasPreviousLevel()) co_await switchToBattlefrontLevel(_state.currentLevel() - 1);
}

bool ReplayServiceImpl::canStepForward() const {
    return _state.isReplayMode() && _actions && _index < static_cast<int>(_actions->size());
}

bool ReplayServiceImpl::canStepBackward() const { return _state.isReplayMode() && _index > 0; }

void ReplayServiceImpl::clearAnnouncement() {
    _showingCoolingMask = false;
    _nextReplayX.reset();
    _nextReplayY.reset();
    _nextReplayDurationMs.reset();
    _nextReplayDurationOverMax = false;
}

void ReplayServiceImpl::announce(const GameAction& a) {
    _showingCoolingMask = false;
    _nextReplayX = a.x;
    _nextReplayY = a.y;
    _nextReplayDurationOverMax = a.t > kMaxWaitMs;
    // The wait is held between 0 and kMaxWaitMs, a negative time becoming 0; the flag set above
    // tells that it was cut.
    _nextReplayDurationMs = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(a.t, 0), kMaxWaitMs));
    // The record's opening settings entry is never announced; later mode switches are shown
    // on the mode button, clicks on their cell.
    _showingCoolingMask = (a.action() == ActionType::changeSettings && _index != 0) || (a.x >= 0 && a.y >= 0);
}

QCoro::Task<> ReplayServiceImpl::step() {
    if (!canStepForward()) co_return;
    const GameAction action = (*_actions)[static_cast<std::size_t>(_index)];
    auto replay = _inputHandler.replayAction(action);
    co_await replay;
    // Adds the recorded time in full, so a long pause that playback shortens still counts whole.
    _state.setGameDuration(_state.gameDuration() + std::chrono::milliseconds(action.t));
    // The first entry is not counted: after three entries the total is 2.
    if (_index > 0) _state.setTotalActions(_state.totalActions() + 1);
    if (!_actions) co_return;  // the replay was reset while the action ran
    const int count = static_cast<int>(_actions->size());
    if (_index + 1 < count) {
        announce((*_actions)[static_cast<std::size_t>(_index + 1)]);
        notify();
    }
    ++_index;
    if (_index >= count) {
        _isReplaying = false;
        _showingCoolingMask = false;
        // The final state comes from the record's own result, whatever the replayed moves led to.
        if (const auto& record = _state.currentRecord()) _state.setGameState(gameStateOf(*record));
    }
    notify();
}

QCoro::Task<> ReplayServiceImpl::stepForward() {
    if (!canStepForward() || _isReplaying) co_return;
    // Acts as a lock while the action runs, so that no second step or playback can start in
    // between.
    _isReplaying = true;
    co_await step();
    _isReplaying = false;
}

QCoro::Task<> ReplayServiceImpl::playReplay() {
    // At the end there is nothing to play: starting would leave the playing flag set with no
    // step to clear it, and every control waiting for it.
    if (!_state.isReplayMode() || _isReplaying || !canStepForward()) co_return;
    _isReplaying = true;
    const unsigned generation = ++_playGeneration;
    while (_state.isReplayMode() && _actions && _index < static_cast<int>(_actions->size())) {
        announce((*_actions)[static_cast<std::size_t>(_index)]);
        notify();
        const Milliseconds wait(_nextReplayDurationMs.value_or(0));
        co_await _scheduler.sleep(wait, &_wait);
        if (generation != _playGeneration) co_return;  // reset or restarted meanwhile
        // A pause does not cut the wait short. When the wait ends, no step is taken; the next
        // action is announced again and the loop ends. If playback was started anew during that
        // wait, the generation check above has already ended this run.
        if (_isReplaying) {
            co_await step();
        } else if (_actions && _index < static_cast<int>(_actions->size())) {
            announce((*_actions)[static_cast<std::size_t>(_index)]);
        }
        notify();
        if (!_isReplaying) break;
    }
}

// Leaves the generation and the announcement alone, so the waiting run can wake and end itself,
// and playReplay can go on from the same _index.
void ReplayServiceImpl::pauseReplay() {
    _isReplaying = false;
    notify();
}

void ReplayServiceImpl::stopReplay() {
    // The pending wait still ends (so its coroutine finishes), but finds its generation gone
    // and takes no step.
    ++_playGeneration;
    _isReplaying = false;
    clearAnnouncement();
    notify();
}

// Moves are not undone one by one: the board is reloaded from the map and all applied actions but
// the last run again. With _index 5 the loop replays entries 0 to 3, then _index becomes 4 and
// entry 4 is announced as the next.
QCoro::Task<> ReplayServiceImpl::stepBackward() {
    if (!_state.isReplayMode() || _index <= 0 || _isReplaying || !_actions) co_return;
    _isReplaying = true;
    const auto& map = _state.map();
    const auto batch = _board.batch();  // the board is shown once, a step before where it was
    _board.initializeBoard();
    _state.setFlaggedCount(0);
    _state.setRemainingMines(_state.mineCount());
    _state.setGameDuration(Duration(0));
    _state.setTotalActions(0);
    if (map) _board.loadMapToBoard(map->grid());
    // Needed when stepping back from a finished game, as the input handler ignores clicks once the
    // state is Won or Lost.
    _state.setGameState(GameState::Playing);
    _showingCoolingMask = false;
    // A copy, because _show may reset _actions while a replayed action is being awaited.
    const std::vector<GameAction> actions = *_actions;
    for (int i = 0; i <= _index - 2; ++i) {
        const GameAction action = actions[static_cast<std::size_t>(i)];
        auto replay = _inputHandler.replayAction(action);
        co_await replay;
        _state.setGameDuration(_state.gameDuration() + std::chrono::milliseconds(action.t));
        // Same rule as in step(), so stepping back and forward again gives the same total.
        if (i > 0) _state.setTotalActions(_state.totalActions() + 1);
    }
    --_index;
    announce(actions[static_cast<std::size_t>(_index)]);
    _isReplaying = false;
    notify();
}

}  // namespace zelvar
