/*
 * Declares the contract for the state of a running game: plain values with getters and setters,
 * the map, record and battlefront in play, and the coroutines that start, restart, save and
 * complete them. Apart from isNewbie(), the accessors and operations are pure virtual, so storage
 * and notification belong to the implementer. Rules and input code work on this interface, while
 * GameService listens to changed() and to the duration listeners to pass updates on.
 */
#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/records/battlefront.h"
#include "core/records/enums.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/util/date_time.h"

namespace zelvar {

// The state of the game being played and the progression through a battlefront.
// Emits changed() whenever it says it notifies.
class StateService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StateService() override = default;

    virtual int gameState() const = 0;
    // GameService compares this value with GameState::Won on each changed(), so a win leads to a
    // sync request only once a notification follows it.
    virtual void setGameState(int v) = 0;
    virtual int currentLevel() const = 0;
    virtual void setCurrentLevel(int v) = 0;
    virtual int mineCount() const = 0;
    virtual void setMineCount(int v) = 0;
    virtual int flaggedCount() const = 0;
    virtual void setFlaggedCount(int v) = 0;
    virtual int remainingMines() const = 0;
    virtual void setRemainingMines(int v) = 0;
    virtual int totalActions() const = 0;
    virtual void setTotalActions(int v) = 0;
    virtual int operationMode() const = 0;
    virtual void setOperationMode(int v) = 0;  // records the change
    virtual Duration gameDuration() const = 0;
    virtual void setGameDuration(Duration d) = 0;  // calls the duration listeners
    // There is no call to remove a listener, so whatever it captures must stay valid for as long
    // as durations can be set.
    virtual void addDurationListener(std::function<void(Duration)> listener) = 0;
    // The three anchors of the clock lie on the monotonic timeline (steadyNow): they measure
    // playing time and the gaps between actions, and are never stored or shown.
    virtual std::optional<DateTime> gameStartTime() const = 0;
    virtual void setGameStartTime(std::optional<DateTime> v) = 0;
    virtual std::optional<DateTime> lastActionTime() const = 0;
    virtual void setLastActionTime(std::optional<DateTime> v) = 0;
    virtual std::optional<DateTime> pauseTime() const = 0;
    virtual void setPauseTime(std::optional<DateTime> v) = 0;
    // Returned by reference: a later setMap() may change what it refers to, so copy the value if
    // it is needed across a co_await.
    virtual const std::optional<MapData>& map() const = 0;
    virtual void setMap(std::optional<MapData> v) = 0;
    virtual const std::optional<GameRecord>& currentRecord() const = 0;
    virtual void setCurrentRecord(std::optional<GameRecord> v) = 0;
    virtual const std::optional<Battlefront>& battlefront() const = 0;
    virtual void setBattlefront(std::optional<Battlefront> v) = 0;
    virtual std::optional<QString> previousMapUuid() const = 0;
    virtual void setPreviousMapUuid(std::optional<QString> v) = 0;
    // The name GameService shows while battlefront() is empty.
    virtual std::optional<QString> newBattlefrontName() const = 0;
    virtual void setNewBattlefrontName(std::optional<QString> v) = 0;
    virtual StartGameType startGameType() const = 0;
    virtual void setStartGameType(StartGameType v) = 0;
    // While true, GameService ignores cell clicks and new holds.
    virtual bool isReplayMode() const = 0;
    virtual void setReplayMode(bool v) = 0;  // notifies when the value changes
    virtual bool isLoading() const = 0;
    // The sign of the level carries the mode: -1 is a newbie level, 0 and above are not.
    bool isNewbie() const { return currentLevel() < 0; }

    // The coroutines here take their arguments by value: a reference could dangle once the
    // coroutine suspends and the caller's temporary is gone.
    virtual QCoro::Task<> startNewBattle(QString name, bool isNewbie) = 0;
    virtual QCoro::Task<> continueBattle(Battlefront battlefront) = 0;
    virtual QCoro::Task<> startNextLevel(MapData wonMap) = 0;
    virtual QCoro::Task<> restartCurrentLevel() = 0;
    virtual QCoro::Task<> resetCurrentMap() = 0;
    virtual QCoro::Task<> resetGame() = 0;
    virtual QCoro::Task<> generateMap(int x, int y) = 0;
    virtual QCoro::Task<> createGameRecord() = 0;
    virtual QCoro::Task<> saveRecord() = 0;
    virtual QCoro::Task<> saveUserAction(int x, int y, ActionType action) = 0;
    virtual QCoro::Task<> markCurrentMapComplete() = 0;
    virtual QCoro::Task<> markCurrentBattlefrontComplete(MiningMethod method) = 0;
    virtual void toggleOperationMode() = 0;
    virtual void cancelLoading() = 0;

signals:
    void changed();
};

}  // namespace zelvar
