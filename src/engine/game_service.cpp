/*
 * Builds the engine's services, wires them together and offers them as one object. Most operations
 * forward to the state, input or replay service and then call notify(); changes the services
 * announce themselves reach notify() through the connections made in the constructor. Starting or
 * continuing a game stops any playback first. A won game also leads to a delayed sync request,
 * whose timers are cancelled on destruction.
 */
#include "engine/game_service.h"

#include "core/game/map_generator.h"
#include "engine/contracts/cloud_contracts.h"
#include "storage/database_service.h"

namespace zelvar {

// Builds a new generator for each map, so no generator state carries over from one map to the
// next.
MapFactory defaultMapFactory() {
    return [](const QString& battlefrontUuid, int level, int x, int y, const std::optional<QString>& previous) {
        MapGenerator generator;
        return generator.generateMap(battlefrontUuid, level, x, y, previous);
    };
}

// The database, sync, cloud and scheduler objects are held by reference and must outlive this one.
// An empty mapFactory selects defaultMapFactory().
GameService::GameService(DatabaseService& database, SyncScheduler& sync, RemoteMapSource& cloud, Scheduler& scheduler,
                         MapFactory mapFactory, QObject* parent)
    : QObject(parent), _databaseService(database), _syncService(sync), _cloudService(cloud), _scheduler(scheduler) {
    // Creation order matters: each constructor dereferences the services made before it, so moving
    // one up would dereference a null pointer.
    _boardService = std::make_unique<BoardServiceImpl>();
    _logicService = std::make_unique<LogicServiceImpl>();
    _timerService = std::make_unique<TimerServiceImpl>(_scheduler);
    _inputHandlerService = std::make_unique<InputHandlerServiceImpl>(*_boardService, *_logicService);
    _stateService = std::make_unique<StateServiceImpl>(*_boardService, _cloudService, _databaseService,
                                                       *_inputHandlerService, *_logicService, *_timerService,
                                                       mapFactory ? std::move(mapFactory) : defaultMapFactory());
    _replayService = std::make_unique<ReplayServiceImpl>(*_boardService, _databaseService, *_inputHandlerService,
                                                         *_stateService, _scheduler);
    // The state service needs the timer and input services at construction, and they need it in
    // turn; these two calls close the circle, so they must come before any game call.
    _timerService->setStateService(_stateService.get());
    _inputHandlerService->setStateService(_stateService.get());
    // Synchronisation's writes (a UUID repair among them) reach the state service at once.
    _syncWriteListener = std::shared_ptr<SyncWriteListener>(_stateService.get(), [](SyncWriteListener*) {});
    // The sync side gets a weak_ptr. The shared_ptr's deleter does nothing because _stateService
    // owns the object; the member only keeps the weak_ptr from expiring.
    _syncService.addSyncWriteListener(_syncWriteListener);

    _stateService->addDurationListener([this](Duration) { notify(); });
    connect(_boardService.get(), &BoardService::changed, this, &GameService::notify);
    connect(_replayService.get(), &ReplayService::changed, this, &GameService::notify);
    connect(_stateService.get(), &StateService::changed, this, [this] {
        notify();
        // Winning sends no notification itself: the next one that finds the game won asks
        // for a sync half a second later.
        if (_stateService->gameState() == GameState::Won) {
            // Each changed() in a won game adds a timer, so handles that have fired are dropped to
            // keep the list short.
            std::erase_if(_syncTimers, [](const TimerHandle& h) { return !h.active(); });
            // Several notifications end in one late sync: at 0 and 200 ms they call scheduleSync()
            // at 500 and 700 ms, and the second call replaces the first one's pending run, moving
            // it from 1000 to 1200 ms.
            _syncTimers.push_back(_scheduler.singleShot(Milliseconds(500), [this] { _syncService.scheduleSync(); }));
        }
    });
}

GameService::~GameService() {
    // Nothing is notified from here: listeners may already be gone.
    disconnect(_boardService.get(), nullptr, this, nullptr);
    disconnect(_replayService.get(), nullptr, this, nullptr);
    disconnect(_stateService.get(), nullptr, this, nullptr);
    // Dropping a handle does not cancel its timer, and these callbacks capture this.
    for (auto& t : _syncTimers) t.cancel();
    _timerService->stopGameTimer();
}

QCoro::Task<> GameService::initialize() {
    if (_initialized) co_return;
    co_await _databaseService.initialize();
    // Set only after the database has opened, so a call that threw can be repeated.
    _initialized = true;
}

QCoro::Task<> GameService::startNewBattle(QString name, bool isNewbie) {
    // A playback waiting for its next step would otherwise go on into the new game.
    _replayService->stopReplay();
    co_await _stateService->startNewBattle(name, isNewbie);
    notify();
}

QCoro::Task<> GameService::continueBattle(Battlefront battlefront) {
    _replayService->stopReplay();
    co_await _stateService->continueBattle(battlefront);
    notify();
}

QCoro::Task<> GameService::replayBattlefront(Battlefront battlefront) {
    co_await _replayService->replayBattlefront(battlefront);
    notify();
}

QCoro::Task<> GameService::restartCurrentLevel() {
    _replayService->stopReplay();
    co_await _stateService->restartCurrentLevel();
    notify();
}

QCoro::Task<> GameService::startNextLevel(MapData map) {
    _replayService->stopReplay();
    co_await _stateService->startNextLevel(map);
    notify();
}

QCoro::Task<> GameService::handleCellClick(int x, int y, bool isLongPress, bool isRightClick) {
    // In replay mode the board belongs to the playback, so clicks are dropped without a
    // notification.
    if (_stateService->isReplayMode()) co_return;
    co_await _inputHandlerService->handleCellClick(x, y, isLongPress, isRightClick);
    notify();
}

void GameService::heldCell(int x, int y) {
    if (_stateService->isReplayMode()) return;
    _inputHandlerService->holdCell(x, y);
    notify();
}

void GameService::cancelHeldCell() {
    // Unlike heldCell(), this also runs in replay mode, so a hold taken earlier can still be
    // released.
    _inputHandlerService->cancelHoldCell();
    notify();
}

void GameService::toggleOperationMode() {
    _stateService->toggleOperationMode();
    notify();
}

QCoro::Task<> GameService::playReplay() {
    co_await _replayService->playReplay();
    notify();
}
QCoro::Task<> GameService::stepForward() {
    co_await _replayService->stepForward();
    notify();
}
QCoro::Task<> GameService::stepBackward() {
    co_await _replayService->stepBackward();
    notify();
}
QCoro::Task<> GameService::goToNextLevel() {
    co_await _replayService->goToNextLevel();
    notify();
}
QCoro::Task<> GameService::goToPreviousLevel() {
    co_await _replayService->goToPreviousLevel();
    notify();
}

void GameService::pauseReplay() {
    _replayService->pauseReplay();
    notify();
}

int GameService::getCellValue(int x, int y) const {
    // Positions off the board read as 0 here and as Hidden in getCellState(), so the board service
    // is not asked about them.
    if (!isOnBoard(x, y)) return 0;
    return _boardService->getCellValue(x, y);
}

int GameService::getCellState(int x, int y) const {
    if (!isOnBoard(x, y)) return CellState::Hidden;
    return _boardService->getCellState(x, y);
}

// The current battlefront's name comes first, then the name set for a new one, then an empty
// string.
QString GameService::battlefrontName() const {
    if (const auto& b = _stateService->battlefront()) return b->name;
    return _stateService->newBattlefrontName().value_or(QString());
}

bool GameService::isCloudMap() const {
    const auto& b = _stateService->battlefront();
    // True only if the battlefront has a sync time and the online level has caught up: remote 3
    // with local 3 counts, but once the local level is 4 it does not until the remote level
    // reaches 4.
    return b && b->lastSyncAt && b->remoteLatestLevel >= b->latestLevel;
}

}  // namespace zelvar
