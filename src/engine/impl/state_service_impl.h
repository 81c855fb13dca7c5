/*
 * Declares the holder of the running game: the battlefront, map and record in play, the counters
 * and clocks around them, and the choice of how the next map comes about. The start methods set
 * these up, generateMap turns a waiting level into a running one, and the save methods write the
 * held copies to the database. Other services read and change the state through plain accessors,
 * and synchronisation reports stored changes through the listener methods. State is shared across
 * coroutines, so a held value can differ after an await.
 */
#pragma once
#include <functional>
#include <map>

#include "engine/contracts/cloud_contracts.h"
#include "engine/contracts/state_service.h"

namespace zelvar {

class BoardService;
class DatabaseService;
class InputHandlerService;
class LogicService;
class TimerService;

// Makes the map of a level at its first click: (battlefront uuid, level, x, y, previous map).
using MapFactory = std::function<MapData(const QString&, int, int, int, const std::optional<QString>&)>;

// Holds the game in progress and moves a battlefront from level to level. It saves only the
// game's fields of what it holds: synchronisation's fields are taken from the stored version at
// each save. When synchronisation moves an entry it holds to a new UUID, it continues on it.
class StateServiceImpl final : public StateService, public SyncWriteListener {
    Q_OBJECT
public:
    // The services are kept as references and must outlive this object; the map factory is moved
    // in and owned.
    StateServiceImpl(BoardService& board, RemoteMapSource& cloud, DatabaseService& database,
                     InputHandlerService& inputHandler, LogicService& logic, TimerService& timer,
                     MapFactory mapFactory, QObject* parent = nullptr);

    int gameState() const override { return _gameState; }
    // Like the other one-line setters here, it assigns without emitting changed() or saving
    // anything.
    void setGameState(int v) override { _gameState = v; }
    int currentLevel() const override { return _currentLevel; }
    void setCurrentLevel(int v) override { _currentLevel = v; }
    int mineCount() const override { return _mineCount; }
    void setMineCount(int v) override { _mineCount = v; }
    int flaggedCount() const override { return _flaggedCount; }
    void setFlaggedCount(int v) override { _flaggedCount = v; }
    int remainingMines() const override { return _remainingMines; }
    void setRemainingMines(int v) override { _remainingMines = v; }
    int totalActions() const override { return _totalActions; }
    void setTotalActions(int v) override { _totalActions = v; }
    int operationMode() const override { return _operationMode; }
    void setOperationMode(int v) override;
    Duration gameDuration() const override { return _gameDuration; }
    void setGameDuration(Duration d) override;
    // Listeners cannot be removed again, so whatever one captures must stay valid as long as
    // durations are set.
    void addDurationListener(std::function<void(Duration)> listener) override {
        _durationListeners.push_back(std::move(listener));
    }
    std::optional<DateTime> gameStartTime() const override { return _gameStartTime; }
    void setGameStartTime(std::optional<DateTime> v) override { _gameStartTime = v; }
    std::optional<DateTime> lastActionTime() const override { return _lastActionTime; }
    void setLastActionTime(std::optional<DateTime> v) override { _lastActionTime = v; }
    std::optional<DateTime> pauseTime() const override { return _pauseTime; }
    void setPauseTime(std::optional<DateTime> v) override { _pauseTime = v; }
    const std::optional<MapData>& map() const override { return _currentMap; }
    void setMap(std::optional<MapData> v) override { _currentMap = std::move(v); }
    const std::optional<GameRecord>& currentRecord() const override { return _currentRecord; }
    void setCurrentRecord(std::optional<GameRecord> v) override { _currentRecord = std::move(v); }
    const std::optional<Battlefront>& battlefront() const override { return _battlefront; }
    void setBattlefront(std::optional<Battlefront> v) override { _battlefront = std::move(v); }
    std::optional<QString> previousMapUuid() const override { return _previousMapUuid; }
    void setPreviousMapUuid(std::optional<QString> v) override { _previousMapUuid = std::move(v); }
    std::optional<QString> newBattlefrontName() const override { return _newBattlefrontName; }
    void setNewBattlefrontName(std::optional<QString> v) override { _newBattlefrontName = std::move(v); }
    StartGameType startGameType() const override { return _startGameType; }
    void setStartGameType(StartGameType v) override { _startGameType = v; }
    bool isReplayMode() const override { return _isReplayMode; }
    void setReplayMode(bool v) override;
    bool isLoading() const override { return _isLoading; }

    QCoro::Task<> startNewBattle(QString name, bool isNewbie) override;
    QCoro::Task<> continueBattle(Battlefront battlefront) override;
    QCoro::Task<> startNextLevel(MapData wonMap) override;
    QCoro::Task<> restartCurrentLevel() override;
    QCoro::Task<> resetCurrentMap() override;
    QCoro::Task<> resetGame() override;
    QCoro::Task<> generateMap(int x, int y) override;
    QCoro::Task<> createGameRecord() override;
    QCoro::Task<> saveRecord() override;
    QCoro::Task<> saveUserAction(int x, int y, ActionType action) override;
    QCoro::Task<> markCurrentMapComplete() override;
    QCoro::Task<> markCurrentBattlefrontComplete(MiningMethod method) override;
    // Mode 0 becomes 1 and anything else becomes 0. It goes through setOperationMode, so a switch
    // during live play is recorded.
    void toggleOperationMode() override { setOperationMode(_operationMode == 0 ? 1 : 0); }
    void cancelLoading() override;

    void syncFieldsWritten() override;
    void battlefrontUuidChanged(const QString& oldUuid, const QString& newUuid) override;
    void mapUuidChanged(const QString& oldUuid, const QString& newUuid) override;
    void recordUuidChanged(const QString& oldUuid, const QString& newUuid) override;

private:
    // Saves the current battlefront, or a map, with synchronisation's fields as stored; the
    // held copy becomes what was saved. Call right after changing the held copy.
    QCoro::Task<> _saveBattlefront();
    // Taken by value because the merge with the stored fields works on its own copy.
    QCoro::Task<> _saveMap(MapData map);
    // The UUID an entry carries now, after any repairs since it was read.
    QString _currentBattlefrontUuid(QString uuid) const;
    QString _currentMapUuid(QString uuid) const;
    QCoro::Task<> _continueGameRecord(GameRecord record);
    // True when a downloaded map is now being played; false tells the caller to prepare a
    // generated one.
    QCoro::Task<bool> _tryLoadRemoteMap();
    QCoro::Task<> _recordOperationMode();
    // Sets the action's number and time gap itself, so callers fill in just position, kind and
    // settings.
    QCoro::Task<> _appendAction(GameAction action);
    std::int64_t millisSinceLastAction() const;
    void notify() { emit changed(); }

    BoardService& _board;
    RemoteMapSource& _cloud;
    DatabaseService& _database;
    InputHandlerService& _inputHandler;
    LogicService& _logic;
    TimerService& _timer;
    MapFactory _mapFactory;

    // Ready waits for the first click, Playing lets ticks and mode switches reach the record, Won
    // and Lost end the game.
    int _gameState = GameState::Ready;
    int _currentLevel = 0;
    int _mineCount = 0;
    int _flaggedCount = 0;
    // Starts equal to _mineCount whenever a game is reset or a map is loaded.
    int _remainingMines = 0;
    Duration _gameDuration{0};
    // Both this and _lastActionTime are read from steadyNow(), while the dates saved in entries
    // come from now(); the two must not be mixed in a subtraction. The timer derives the game's
    // duration from this value.
    std::optional<DateTime> _gameStartTime;
    std::optional<DateTime> _lastActionTime;
    // Set only during a pause; resuming moves the two times above later by its length.
    std::optional<DateTime> _pauseTime;
    // Clicks only. After continuing a saved game it is counted anew from the record's actions.
    int _totalActions = 0;
    int _operationMode = OperationMode::Reveal;
    std::vector<std::function<void(Duration)>> _durationListeners;
    // Empty for a new battle until its first click.
    std::optional<MapData> _currentMap;
    std::optional<GameRecord> _currentRecord;
    // The map the next generated one will follow; empty for the first level of a new battlefront.
    std::optional<QString> _previousMapUuid;
    std::optional<Battlefront> _battlefront;
    // Read by generateMap at the first click, so a start method must set it before leaving the
    // state Ready.
    StartGameType _startGameType = StartGameType::newBattle;
    // Needed by generateMap for a new battle, which throws without it.
    std::optional<QString> _newBattlefrontName;
    // While true, clicks and mode switches are not written to the record.
    bool _isReplayMode = false;
    bool _isLoading = false;
    // Old UUID -> new UUID of the entries synchronisation moved.
    std::map<QString, QString> _movedBattlefronts;
    // Kept because callers may still hand in copies read before a move.
    std::map<QString, QString> _movedMaps;
};

}  // namespace zelvar
