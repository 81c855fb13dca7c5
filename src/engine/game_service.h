#pragma once
// The one object through which the screens reach the game engine. It builds and wires the six
// engine services, forwards requests, exposes the engine's state and relays every change of
// the services as its own changed() signal.
#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

#include "core/util/scheduler.h"
#include "engine/impl/board_service_impl.h"
#include "engine/impl/input_handler_service_impl.h"
#include "engine/impl/logic_service_impl.h"
#include "engine/impl/replay_service_impl.h"
#include "engine/impl/state_service_impl.h"
#include "engine/impl/timer_service_impl.h"

namespace zelvar {

class DatabaseService;
class RemoteMapSource;
class SyncScheduler;
class SyncWriteListener;

class GameService : public QObject {
    Q_OBJECT
public:
    // `mapFactory` makes the map of a first click; empty means the no-guess generator.
    GameService(DatabaseService& database, SyncScheduler& sync, RemoteMapSource& cloud,
                Scheduler& scheduler = currentScheduler(), MapFactory mapFactory = {}, QObject* parent = nullptr);
    ~GameService() override;

    // Initialises the database service once.
    QCoro::Task<> initialize();
    bool isInitialized() const { return _initialized; }

    QCoro::Task<> startNewBattle(QString name, bool isNewbie);
    QCoro::Task<> continueBattle(Battlefront battlefront);
    QCoro::Task<> replayBattlefront(Battlefront battlefront);
    QCoro::Task<> restartCurrentLevel();
    QCoro::Task<> startNextLevel(MapData map);
    QCoro::Task<> handleCellClick(int x, int y, bool isLongPress, bool isRightClick);
    void heldCell(int x, int y);
    void cancelHeldCell();
    bool isCellHeld(int x, int y) const { return _inputHandlerService->isCellHeld(x, y); }
    void toggleOperationMode();
    void pauseGameTimer() { _timerService->pauseGameTimer(); }
    void resumeGameTimer() { _timerService->resumeGameTimer(); }
    void stopGameTimer() { _timerService->stopGameTimer(); }
    QCoro::Task<> playReplay();
    QCoro::Task<> stepForward();
    QCoro::Task<> stepBackward();
    QCoro::Task<> goToNextLevel();
    QCoro::Task<> goToPreviousLevel();
    void pauseReplay();
    // Ends a running playback (the page that showed it closes).
    void stopReplay() { _replayService->stopReplay(); }
    void cancelLoading() { _stateService->cancelLoading(); }
    // Cells outside the board read as 0.
    int getCellValue(int x, int y) const;
    int getCellState(int x, int y) const;

    const std::optional<Battlefront>& battlefront() const { return _stateService->battlefront(); }
    QString battlefrontName() const;
    const std::optional<MapData>& map() const { return _stateService->map(); }
    int currentLevel() const { return _stateService->currentLevel(); }
    int mineCount() const { return _stateService->mineCount(); }
    int remainingMines() const { return _stateService->remainingMines(); }
    int totalActions() const { return _stateService->totalActions(); }
    Duration gameDuration() const { return _stateService->gameDuration(); }
    int gameState() const { return _stateService->gameState(); }
    int operationMode() const { return _stateService->operationMode(); }
    bool isReplayMode() const { return _stateService->isReplayMode(); }
    bool isLoading() const { return _stateService->isLoading(); }
    bool isNewbie() const { return _stateService->isNewbie(); }
    int unrevealedCount() const { return _boardService->unrevealedCount(); }
    bool isReplaying() const { return _replayService->isReplaying(); }
    bool hasNextLevel() const { return _replayService->hasNextLevel(); }
    bool hasPreviousLevel() const { return _replayService->hasPreviousLevel(); }
    bool canStepForward() const { return _replayService->canStepForward(); }
    bool canStepBackward() const { return _replayService->canStepBackward(); }
    std::optional<int> nextReplayX() const { return _replayService->nextReplayX(); }
    std::optional<int> nextReplayY() const { return _replayService->nextReplayY(); }
    std::optional<int> nextReplayDurationMs() const { return _replayService->nextReplayDurationMs(); }
    bool nextReplayDurationOverMax() const { return _replayService->nextReplayDurationOverMax(); }
    bool showingCoolingMask() const { return _replayService->showingCoolingMask(); }
    bool isCloudMap() const;

    // The engine's parts, for tools and tests.
    StateService& state() { return *_stateService; }
    BoardService& board() { return *_boardService; }
    ReplayServiceImpl& replay() { return *_replayService; }

signals:
    void changed();

private:
    void notify() { emit changed(); }

    DatabaseService& _databaseService;
    SyncScheduler& _syncService;
    RemoteMapSource& _cloudService;
    Scheduler& _scheduler;
    std::unique_ptr<BoardServiceImpl> _boardService;
    std::unique_ptr<LogicServiceImpl> _logicService;
    std::unique_ptr<TimerServiceImpl> _timerService;
    std::unique_ptr<InputHandlerServiceImpl> _inputHandlerService;
    std::unique_ptr<StateServiceImpl> _stateService;
    std::unique_ptr<ReplayServiceImpl> _replayService;
    bool _initialized = false;
    std::vector<TimerHandle> _syncTimers;
    // The state service as the sync service's write listener; it expires with this object.
    std::shared_ptr<SyncWriteListener> _syncWriteListener;
};

// The default map factory: the no-guess generator with a fresh random seed per map.
MapFactory defaultMapFactory();

}  // namespace zelvar
