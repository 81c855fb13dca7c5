/*
 * Carries one game from its first click to its saved result and moves a battlefront from level to
 * level. A start method clears the old game through resetGame, then either leaves the state Ready,
 * so that generateMap makes the map at the first click, or loads a stored or downloaded map
 * straight away. Actions of live play go through saveUserAction to _appendAction, which numbers
 * and times them in the held record and saves it. Held entries are changed first and saved right
 * after; the UUID callbacks at the end may rename them while a coroutine is waiting.
 */
#include "engine/impl/state_service_impl.h"

#include "core/game/constants.h"
#include "core/util/async.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "core/util/uuid_generator.h"
#include "engine/contracts/board_service.h"
#include "engine/contracts/cloud_contracts.h"
#include "storage/database_service.h"
#include "engine/contracts/input_handler_service.h"
#include "engine/contracts/logic_service.h"
#include "engine/contracts/timer_service.h"

// A note on the coroutines below: every awaited call whose arguments are objects is first
// bound to a named task (GCC 12 has miscompiled temporaries inside co_await expressions).

namespace zelvar {

StateServiceImpl::StateServiceImpl(BoardService& board, RemoteMapSource& cloud, DatabaseService& database,
                                   InputHandlerService& inputHandler, LogicService& logic, TimerService& timer,
                                   MapFactory mapFactory, QObject* parent)
    : StateService(parent),
      _board(board),
      _cloud(cloud),
      _database(database),
      _inputHandler(inputHandler),
      _logic(logic),
      _timer(timer),
      _mapFactory(std::move(mapFactory)) {}

// A change during live play becomes an action of the record, written by a detached task because a
// setter cannot await. resetGame assigns the field directly, so going back to Reveal there adds no
// action. While _continueGameRecord runs, the state is Playing and a record is held, so replay
// mode is what keeps a replayed switch from being recorded a second time.
void StateServiceImpl::setOperationMode(int v) {
    if (v != _operationMode) {
        _operationMode = v;
        if (!_isReplayMode && _currentRecord && _gameState == GameState::Playing)
            startDetached(_recordOperationMode(), QStringLiteral("记录操作模式失败"));
    }
    // Emitted even when the value is the same as before.
    notify();
}

// The game timer calls this on its ticks. Listeners run synchronously in the order they were
// added, and changed() is not emitted here.
void StateServiceImpl::setGameDuration(Duration d) {
    _gameDuration = d;
    for (const auto& listener : _durationListeners) listener(d);
}

// Emits changed() only on a real switch, so a caller that needs a refresh in either case must call
// notify() itself.
void StateServiceImpl::setReplayMode(bool v) {
    if (v == _isReplayMode) return;
    _isReplayMode = v;
    notify();
}

// The gap stored with the next action, cut to whole milliseconds: 1999.7 ms gives 1999. Without an
// earlier action it is 0.
std::int64_t StateServiceImpl::millisSinceLastAction() const {
    if (!_lastActionTime) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow() - *_lastActionTime).count();
}

// Clears the counters, times and record of a game but leaves _gameState, _currentLevel,
// _currentMap and _battlefront to the caller. A caller sets _mineCount for the new level before
// the call, or assigns both mine counters after it as _continueGameRecord and startNextLevel do,
// because _remainingMines is copied from _mineCount here.
QCoro::Task<> StateServiceImpl::resetGame() {
    _timer.stopGameTimer();
    _pauseTime.reset();  // a pause of the game reset ends with it
    _gameDuration = Duration(0);
    _totalActions = 0;
    _flaggedCount = 0;
    _remainingMines = _mineCount;
    // Only the held copy goes; the stored record stays until a cleanup deletes it. From here on
    // saveUserAction and saveRecord do nothing until a new record is made.
    _currentRecord.reset();
    _board.resetVisited();
    _operationMode = OperationMode::Reveal;
    _board.initializeBoard();
    co_return;
}

// Writes nothing to the database itself: the battlefront is left empty and only its name is kept,
// until generateMap creates and saves it at the first click.
QCoro::Task<> StateServiceImpl::startNewBattle(QString name, bool isNewbie) {
    _startGameType = StartGameType::newBattle;
    _newBattlefrontName = name;
    _battlefront.reset();
    _currentLevel = firstLevel(isNewbie);
    _mineCount = Constants::calculateMineCount(_currentLevel);
    co_await resetGame();
    _gameState = GameState::Ready;
    _currentMap.reset();
    setReplayMode(false);
}

// Takes one of three ways: a record at the battlefront's level is rebuilt by replaying it; a later
// level without a record is prepared for its first click; the first level without a record starts
// afresh. In the last two, a battlefront of remote origin asks the web service for its map first.
QCoro::Task<> StateServiceImpl::continueBattle(Battlefront battlefront) {
    // A copy read before synchronisation moved the battlefront continues under its new UUID.
    if (const QString uuid = _currentBattlefrontUuid(battlefront.uuid); uuid != battlefront.uuid)
        battlefront = _database.getBattlefront(uuid).value_or(battlefront.copyWith({.uuid = uuid}));
    _battlefront = battlefront;
    _newBattlefrontName = battlefront.name;
    const std::optional<GameRecord> record = _database.getRecordByBattlefront(battlefront);
    if (record) {
        auto task = _continueGameRecord(*record);
        co_await task;
        co_return;
    }
    // Nothing was played at the battlefront's level yet. Leaving replay mode here keeps a
    // battlefront continued right after a replay from ignoring its clicks.
    setReplayMode(false);
    _currentMap.reset();
    if (!isFirstLevel(battlefront.latestLevel)) {
        // The level after a won one, left before its first click: its first click continues
        // the battlefront from the map that was won.
        const int level = battlefront.latestLevel;
        // For a battlefront standing at level 3 this looks up level 2. The map of that record
        // becomes the previous map that generateMap hands to the map factory; without a record the
        // new map gets no predecessor.
        const std::optional<GameRecord> won = _database.getRecordByBattlefront(battlefront, level - 1);
        _previousMapUuid = won ? std::optional<QString>(won->mapUuid()) : std::nullopt;
        _currentLevel = level;
        _mineCount = Constants::calculateMineCount(level);
        co_await resetGame();
        notify();
        // The && keeps a battlefront of another origin from starting a download. When the download
        // yields no map, the level falls back to one generated at the first click.
        const bool remote = battlefront.origin == BattlefrontOrigin::remote && co_await _tryLoadRemoteMap();
        if (!remote) {
            _startGameType = StartGameType::nextLevel;
            _gameState = GameState::Ready;
            notify();
        }
        co_return;
    }
    _currentLevel = 0;
    _mineCount = Constants::calculateMineCount(0);
    co_await resetGame();
    notify();
    if (battlefront.origin == BattlefrontOrigin::remote) {
        co_await _tryLoadRemoteMap();
    } else {
        _startGameType = StartGameType::newBattle;
        _gameState = GameState::Ready;
        notify();
    }
}

// Rebuilds a saved game by running its actions again on its map, then sets state, counter and
// clocks from the record. The record is taken by value, so the loop reads its own copy whatever
// happens to _currentRecord during the awaits.
QCoro::Task<> StateServiceImpl::_continueGameRecord(GameRecord record) {
    co_await resetGame();
    const std::optional<MapData> map = _database.getMap(record.mapUuid());
    // Thrown after resetGame, so the earlier game is already cleared when the caller sees the
    // failure.
    if (!map) throw GeneralException(QStringLiteral("地图不存在: ") + record.mapUuid());
    _currentMap = map;
    _previousMapUuid = map->previousMapUuid;
    _currentLevel = map->level;
    _mineCount = _remainingMines = map->mineCount;
    _board.loadMapToBoard(map->grid());
    _currentRecord = record;
    // Playing must be set before the replay: the count below takes in a click only if the game was
    // being played just before it.
    _gameState = GameState::Playing;
    notify();
    // Makes saveUserAction return early, so the replayed clicks are not appended to the record
    // they come from.
    setReplayMode(true);
    // The action counter is rebuilt the way live play counts: a click counts when it was
    // applied while playing and did not lose the game. Mode switches are recorded, not counted.
    int counted = 0;
    const auto batch = _board.batch();  // the board is shown once, as the record left it
    for (const GameAction& action : record.actions()) {
        const bool click = action.action() == ActionType::leftClick || action.action() == ActionType::rightClick ||
                           action.action() == ActionType::longPressEnd;
        const bool onBoard = isOnBoard(action.x, action.y);
        // Read before the action, since the action itself may end the game. A winning click
        // therefore counts, a losing one does not, and neither do clicks after the end.
        const bool wasPlaying = _gameState == GameState::Playing;
        auto step = _inputHandler.replayAction(action);
        co_await step;
        if (click && onBoard && wasPlaying && _gameState != GameState::Lost) ++counted;
    }
    // The stored status has the last word over the state the replay ended in.
    switch (record.status()) {
    case GameRecordStatus::playing: _gameState = GameState::Playing; break;
    case GameRecordStatus::win: _gameState = GameState::Won; break;
    case GameRecordStatus::lose: _gameState = GameState::Lost; break;
    }
    setReplayMode(false);
    const DateTime t = steadyNow();
    // Moves the start back by the time already played, so the timer goes on from there: a record
    // of 90 s shows about 91 s one second later. Setting _lastActionTime to the present keeps the
    // time between the two sessions out of the next action's gap.
    _gameStartTime = t - record.duration();
    _lastActionTime = t;
    _totalActions = counted;
    _gameDuration = record.duration();
    // Started for a finished game too; its ticks do nothing unless the state is Playing.
    _timer.startGameTimer();
    notify();
}

// Makes the level's map around the first click at (x, y) and starts the game on it.
// _startGameType, left by the start method, decides what is cleaned up first and what is saved to
// the battlefront. The click itself is neither revealed nor recorded here, unlike in
// resetCurrentMap and _tryLoadRemoteMap.
QCoro::Task<> StateServiceImpl::generateMap(int x, int y) {
    switch (_startGameType) {
    case StartGameType::newBattle: {
        // Battlefronts given up at their first level go; one whose first level was won stays
        // (its latestLevel is still 0 until the next level starts), with its win.
        co_await _database.cleanLevelZeroUnlockedBattlefronts();
        if (!_newBattlefrontName) throw ArgumentError(QStringLiteral("新战线名称不能为空"));
        const DateTime t = now();
        Battlefront created{.uuid = UuidGenerator::generateV4(),
                            .name = *_newBattlefrontName,
                            .createdAt = t,
                            .lastUpdated = t,
                            .latestLevel = _currentLevel,
                            .isCompleted = false};
        // Held and saved only after the cleanup above, so the new battlefront, which has no win
        // yet, cannot be among those it removes.
        _battlefront = created;
        _previousMapUuid.reset();
        auto save = _saveBattlefront();
        co_await save;
        break;
    }
    // The previous map keeps its won and locked records; its other attempts are dropped once the
    // next level really begins.
    case StartGameType::nextLevel:
        if (_previousMapUuid) {
            auto cleanup = _database.deleteNonWinNonLockedRecordsForMap(*_previousMapUuid);
            co_await cleanup;
        }
        break;
    case StartGameType::restartCurrentLevel:
        if (_currentMap) {
            // The old map is replaced by a newly generated one, so it goes together with its
            // records. _previousMapUuid is left alone, which links the new map to the same
            // predecessor.
            auto cleanup = _database.deleteMapAndRelatedRecords(_currentMap->uuid);
            co_await cleanup;
        }
        _currentMap.reset();
        break;
    case StartGameType::resetCurrentMap: break;
    }
    if (!_battlefront) throw GeneralException(QStringLiteral("战线不存在"));

    const MapData map = _mapFactory(_battlefront->uuid, _currentLevel, x, y, _previousMapUuid);
    // Must be held before _saveMap runs, which updates the held map only when its UUID matches the
    // one being saved.
    _currentMap = map;
    auto saveMap = _saveMap(map);
    co_await saveMap;

    // A new battlefront was already saved above. latestLevel moves only for a next level, since a
    // restart stays where it is.
    if (_startGameType == StartGameType::nextLevel || _startGameType == StartGameType::restartCurrentLevel) {
        Battlefront::Changes changes{.lastUpdated = now(), .isCompleted = false};
        if (_startGameType == StartGameType::nextLevel) changes.latestLevel = _currentLevel;
        _battlefront = _battlefront->copyWith(changes);
        auto save = _saveBattlefront();
        co_await save;
    }

    _board.loadMapToBoard(map.grid());
    _timer.startGameTimer();
    // Set before createGameRecord, whose first action measures its gap from _lastActionTime.
    _gameStartTime = _lastActionTime = steadyNow();
    co_await createGameRecord();
    // Set last, when map and record are in place; until then timer ticks are ignored and a mode
    // switch is not recorded separately.
    _gameState = GameState::Playing;
}

// Opens the level after wonMap, so winning level 3 leads to 4. A remote map, if there is one,
// starts the game at once; otherwise the level waits in Ready for generateMap.
QCoro::Task<> StateServiceImpl::startNextLevel(MapData wonMap) {
    if (!_battlefront) throw GeneralException(QStringLiteral("战线不存在"));
    co_await resetGame();
    // wonMap is the caller's copy and may carry a UUID that synchronisation has replaced since, so
    // the link is made to the current one.
    _previousMapUuid = _currentMapUuid(wonMap.uuid);
    _currentLevel = wonMap.level + 1;
    const bool remote = co_await _tryLoadRemoteMap();
    if (!remote) {
        _startGameType = StartGameType::nextLevel;
        _gameState = GameState::Ready;
        // resetGame ran while _mineCount still belonged to the won level, so both counters are set
        // again here.
        _mineCount = _remainingMines = Constants::calculateMineCount(_currentLevel);
        // The battlefront stands at the level now being played, even before its first click,
        // so that continuing it later opens this level and not the one just won.
        if (_battlefront && _battlefront->latestLevel != _currentLevel) {
            _battlefront = _battlefront->copyWith({.lastUpdated = now(), .latestLevel = _currentLevel, .isCompleted = false});
            auto save = _saveBattlefront();
            co_await save;
        }
    }
}

// What a restart means depends on where the map came from. A map with a sync time is played again
// unchanged through resetCurrentMap. A map without one is replaced: by a remote map if the
// battlefront was synchronised and a download succeeds, else by a new one generated at the next
// first click.
QCoro::Task<> StateServiceImpl::restartCurrentLevel() {
    if (!_battlefront) throw StateError(QStringLiteral("没有当前战线，无法重新开始"));
    if (_battlefront->origin == BattlefrontOrigin::remote && !_currentMap) {
        debugPrint(QStringLiteral("尝试加载云端地图"));
        co_await _tryLoadRemoteMap();
        co_return;
    }
    if (!_currentMap) throw StateError(QStringLiteral("没有当前地图，无法重新开始"));
    if (!_currentMap->lastSyncAt) {
        if (_battlefront->lastSyncAt) {
            const bool loaded = co_await _tryLoadRemoteMap();
            if (loaded) co_return;
        }
        debugPrint(QStringLiteral("使用本地生成地图策略"));
        _startGameType = StartGameType::restartCurrentLevel;
        co_await resetGame();
        _gameState = GameState::Ready;
    } else {
        debugPrint(QStringLiteral("当前地图是云端地图，只重置游戏状态"));
        co_await resetCurrentMap();
    }
}

// Starts the same map over and repeats its stored first click, so the player continues from the
// same opening. Does nothing without a map.
QCoro::Task<> StateServiceImpl::resetCurrentMap() {
    if (!_currentMap) co_return;
    const MapData map = *_currentMap;
    _startGameType = StartGameType::resetCurrentMap;
    co_await resetGame();
    // Has to come before createGameRecord: the new record is itself an unwon one of this map and
    // would be deleted with the others.
    auto cleanup = _database.deleteNonWinNonLockedRecordsForMap(map.uuid);
    co_await cleanup;
    _board.loadMapToBoard(map.grid());
    _timer.startGameTimer();
    _gameState = GameState::Playing;
    _gameStartTime = _lastActionTime = steadyNow();
    // The record must exist before saveUserAction below, which drops the click when there is none.
    co_await createGameRecord();
    co_await _logic.revealCell(map.firstClickX, map.firstClickY, _board, *this);
    co_await saveUserAction(map.firstClickX, map.firstClickY, ActionType::leftClick);
    if (_battlefront) {
        _battlefront = _battlefront->copyWith({.lastUpdated = now(), .isCompleted = false});
        auto save = _saveBattlefront();
        co_await save;
    }
}

// Returns true when the map of _currentLevel was downloaded and its game is running, first click
// included. Failures inside the try block are logged and turned into false, so callers can fall
// back to a generated map; a missing battlefront still throws.
QCoro::Task<bool> StateServiceImpl::_tryLoadRemoteMap() {
    if (!_battlefront) throw GeneralException(QStringLiteral("战线不存在"));
    _isLoading = true;
    notify();
    if (!_cloud.isDeviceRegistered()) {
        _isLoading = false;
        notify();
        co_return false;
    }
    bool noRemoteMap = false;
    bool failed = false;
    try {
        // A copy, so that after the download it can be told whether the map still names the UUID
        // that was asked for.
        const QString battlefrontUuid = _battlefront->uuid;
        auto download = _cloud.getRemoteBattlefrontMapData(battlefrontUuid, _currentLevel);
        MapData map = co_await download;
        // The battlefront may have moved to a new UUID while the map was on its way.
        if (_battlefront && map.battlefrontUuid == battlefrontUuid) map.battlefrontUuid = _battlefront->uuid;
        _currentMap = map;
        auto saveMap = _saveMap(map);
        co_await saveMap;
        if (_battlefront) {
            // Uses the level that was requested; _currentLevel takes the map's own level only
            // afterwards.
            _battlefront = _battlefront->copyWith({.lastUpdated = now(), .latestLevel = _currentLevel, .isCompleted = false});
            auto save = _saveBattlefront();
            co_await save;
        }
        _previousMapUuid = map.previousMapUuid;
        _currentLevel = map.level;
        _mineCount = _remainingMines = map.mineCount;
        _gameStartTime = _lastActionTime = steadyNow();
        _board.initializeBoard();
        _board.loadMapToBoard(map.grid());
        co_await createGameRecord();
        _gameState = GameState::Playing;
        _timer.startGameTimer();
        co_await _logic.revealCell(map.firstClickX, map.firstClickY, _board, *this);
        co_await saveUserAction(map.firstClickX, map.firstClickY, ActionType::leftClick);
    } catch (const NoRemoteMapDataException&) {
        noRemoteMap = failed = true;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("加载云端地图失败: ") + failureText(e));
        failed = true;
    }
    _isLoading = false;
    notify();
    if (noRemoteMap) debugPrint(QStringLiteral("云端没有该关次地图，使用本地生成地图模式"));
    co_return !failed;
}

void StateServiceImpl::cancelLoading() {
    if (!_isLoading) return;
    _isLoading = false;
    notify();
    debugPrint(QStringLiteral("已请求取消数据加载"));
}

// Opens an empty record for the held map and logs the current mode in it at once. The mode becomes
// action 1 and the first click action 2, so a replay starts from a known mode.
QCoro::Task<> StateServiceImpl::createGameRecord() {
    if (!_currentMap) co_return;
    _currentRecord = GameRecord({.uuid = UuidGenerator::generateV4(), .mapUuid = _currentMap->uuid, .startTime = now()});
    co_await saveRecord();
    co_await _recordOperationMode();
}

QCoro::Task<> StateServiceImpl::_appendAction(GameAction action) {
    if (!_currentRecord) co_return;
    // Numbers start at 1: with two actions stored, the next one gets 3.
    action.s = static_cast<int>(_currentRecord->actions().size()) + 1;
    // Read before _lastActionTime moves below; the other way round each gap would come out as
    // about 0.
    action.t = millisSinceLastAction();
    _currentRecord = _currentRecord->addAction(action);
    _lastActionTime = steadyNow();
    co_await saveRecord();
}

// The position (-1, -1) stands for no cell; the mode travels in st. _continueGameRecord does not
// count such an action as a click.
QCoro::Task<> StateServiceImpl::_recordOperationMode() {
    GameAction action{.x = -1, .y = -1, .a = code(ActionType::changeSettings), .st = Json{{"operationMode", _operationMode}}};
    auto append = _appendAction(action);
    co_await append;
}

QCoro::Task<> StateServiceImpl::saveUserAction(int x, int y, ActionType kind) {
    if (_isReplayMode || !_currentRecord) co_return;
    GameAction action{.x = x, .y = y, .a = code(kind)};
    auto append = _appendAction(action);
    co_await append;
}

QCoro::Task<> StateServiceImpl::saveRecord() {
    if (!_currentRecord) co_return;
    _currentRecord = _database.withStoredSyncFields(*_currentRecord);
    // A local copy stays valid across the await even if the held record is replaced in the
    // meantime.
    const GameRecord record = *_currentRecord;
    auto save = _database.saveRecord(record);
    co_await save;
}

// The first completion time is kept: a map that already has one is left unchanged.
QCoro::Task<> StateServiceImpl::markCurrentMapComplete() {
    if (!_currentMap || _currentMap->completedAt) co_return;
    _currentMap = _currentMap->copyWith({.completedAt = now()});
    const MapData map = *_currentMap;
    auto save = _saveMap(map);
    co_await save;
}

// Folds the way this level was won into the battlefront's summary. Example: from allBlind, a flag
// win on the first level gives allFlag, a blind win on the next gives hasBlind, and from there it
// stays hasBlind. A flag win from allBlind on a later level gives hasBlind directly, since blind
// wins came before.
QCoro::Task<> StateServiceImpl::markCurrentBattlefrontComplete(MiningMethod method) {
    if (!_battlefront) co_return;
    // latestLevel still names the level just won, because startNextLevel moves it on later.
    const bool onFirstLevel = isFirstLevel(_battlefront->latestLevel);
    const bool flag = method == MiningMethod::flag;
    BattlefrontMiningMethod next = _battlefront->miningMethod;
    switch (_battlefront->miningMethod) {
    case BattlefrontMiningMethod::allBlind:
        next = !flag ? BattlefrontMiningMethod::allBlind
                     : onFirstLevel ? BattlefrontMiningMethod::allFlag : BattlefrontMiningMethod::hasBlind;
        break;
    case BattlefrontMiningMethod::hasBlind: next = BattlefrontMiningMethod::hasBlind; break;
    case BattlefrontMiningMethod::allFlag:
        next = flag ? BattlefrontMiningMethod::allFlag : BattlefrontMiningMethod::hasBlind;
        break;
    }
    _battlefront = _battlefront->copyWith({.lastUpdated = now(), .isCompleted = true, .miningMethod = next});
    auto save = _saveBattlefront();
    co_await save;
}

// ---- what the game saves, and UUID repairs ----------------------------------------------------

QCoro::Task<> StateServiceImpl::_saveBattlefront() {
    if (!_battlefront) co_return;
    // Merged and written in one step: nothing can come between the read and the write.
    _battlefront = _database.withStoredSyncFields(*_battlefront);
    const Battlefront saved = *_battlefront;
    auto save = _database.saveBattlefront(saved);
    co_await save;
}

QCoro::Task<> StateServiceImpl::_saveMap(MapData map) {
    const MapData merged = _database.withStoredSyncFields(std::move(map));
    // The map being saved need not be the held one, so the held copy is replaced only on a
    // matching UUID.
    if (_currentMap && _currentMap->uuid == merged.uuid) _currentMap = merged;
    auto save = _database.saveMap(merged);
    co_await save;
}

namespace {
// Example: with A to B and B to C recorded, A gives C. A UUID that never moved comes back
// unchanged.
QString follow(const std::map<QString, QString>& moves, QString uuid) {
    // A repaired entry may be repaired again; the chain ends (every new UUID is fresh).
    for (auto it = moves.find(uuid); it != moves.end(); it = moves.find(uuid)) uuid = it->second;
    return uuid;
}
}  // namespace

QString StateServiceImpl::_currentBattlefrontUuid(QString uuid) const {
    return follow(_movedBattlefronts, std::move(uuid));
}

QString StateServiceImpl::_currentMapUuid(QString uuid) const { return follow(_movedMaps, std::move(uuid)); }

void StateServiceImpl::syncFieldsWritten() {
    // The held battlefront and record take synchronisation's fields as stored; the game's own
    // stay as they are. The held map keeps its own: its sync time tells a map that came from
    // the web service (restarting it plays the same map) from one made here.
    if (_battlefront) _battlefront = _database.withStoredSyncFields(*_battlefront);
    if (_currentRecord) _currentRecord = _database.withStoredSyncFields(*_currentRecord);
}

// The move is remembered even when the entry is not held, since continueBattle may later be given
// a copy with the old UUID.
void StateServiceImpl::battlefrontUuidChanged(const QString& oldUuid, const QString& newUuid) {
    _movedBattlefronts.insert_or_assign(oldUuid, newUuid);
    if (_battlefront && _battlefront->uuid == oldUuid)
        _battlefront = _database.withStoredSyncFields(_battlefront->copyWith({.uuid = newUuid}));
    // Checked apart from the battlefront, as a map can be held without one.
    if (_currentMap && _currentMap->battlefrontUuid == oldUuid) _currentMap->battlefrontUuid = newUuid;
}

// Updates the places that hold a map's UUID: the map, its link to the previous map, the link kept
// for the next map to be generated, and the record. Nothing is saved here. An empty optional does
// not equal oldUuid, so a missing link stays missing.
void StateServiceImpl::mapUuidChanged(const QString& oldUuid, const QString& newUuid) {
    _movedMaps.insert_or_assign(oldUuid, newUuid);
    if (_currentMap && _currentMap->uuid == oldUuid) _currentMap->uuid = newUuid;
    if (_currentMap && _currentMap->previousMapUuid == oldUuid) _currentMap->previousMapUuid = newUuid;
    if (_previousMapUuid == oldUuid) _previousMapUuid = newUuid;
    if (_currentRecord && _currentRecord->mapUuid() == oldUuid)
        _currentRecord = _currentRecord->copyWith({.mapUuid = newUuid});
}

// Changes the held record alone; no move is remembered for records.
void StateServiceImpl::recordUuidChanged(const QString& oldUuid, const QString& newUuid) {
    if (_currentRecord && _currentRecord->uuid() == oldUuid)
        _currentRecord = _currentRecord->copyWith({.uuid = newUuid});
}

}  // namespace zelvar
