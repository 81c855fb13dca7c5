/*
 * Implements the state service in member variables, so the engine's rules can work through the
 * usual interface while their caller sets up and inspects the fields directly. RecordReplay, for
 * instance, fills in mineCount_, gameState_ and replay_ itself, hands the object to the input
 * handler, and compares flaggedCount_ before and after a step. Setters store what they are given
 * without checks and without touching other fields. The coroutine overrides complete without
 * waiting; three of them leave a trace in saved, mapCompletions and battlefrontCompletions, and
 * the rest do nothing.
 */
#pragma once
// A plain state holder with no store behind it: fields, and counters of what the rules asked
// for. The rules run over it alone, to measure a recorded game or to test them.
#include <vector>

#include "engine/contracts/state_service.h"

namespace zelvar {

class MemoryStateService final : public StateService {
public:
    // A fresh holder already counts as a running game. The counters are independent: setting
    // mineCount_ leaves remainingMines_ at 0, which is why RecordReplay assigns both.
    int gameState_ = GameState::Playing, currentLevel_ = 0, mineCount_ = 0, flaggedCount_ = 0, remainingMines_ = 0,
        totalActions_ = 0, operationMode_ = 0;
    Duration duration_{0};
    // Empty means not set; nothing in this class reads a clock, so times appear here only when a
    // caller stores them.
    std::optional<DateTime> start_, last_, pause_;
    std::optional<MapData> map_;
    std::optional<GameRecord> record_;
    std::optional<Battlefront> battlefront_;
    std::optional<QString> previousMapUuid_, newName_;
    StartGameType startType_ = StartGameType::newBattle;
    bool replay_ = false;
    // What the rules did.
    std::vector<GameRecord> saved;
    // Counts calls, not distinct maps, so completing the same map twice shows as 2.
    int mapCompletions = 0;
    // Holds one entry per call, in call order, with repeated methods kept.
    std::vector<MiningMethod> battlefrontCompletions;

    int gameState() const override { return gameState_; }
    void setGameState(int v) override { gameState_ = v; }
    int currentLevel() const override { return currentLevel_; }
    void setCurrentLevel(int v) override { currentLevel_ = v; }
    int mineCount() const override { return mineCount_; }
    void setMineCount(int v) override { mineCount_ = v; }
    int flaggedCount() const override { return flaggedCount_; }
    void setFlaggedCount(int v) override { flaggedCount_ = v; }
    int remainingMines() const override { return remainingMines_; }
    void setRemainingMines(int v) override { remainingMines_ = v; }
    int totalActions() const override { return totalActions_; }
    void setTotalActions(int v) override { totalActions_ = v; }
    int operationMode() const override { return operationMode_; }
    void setOperationMode(int v) override { operationMode_ = v; }
    Duration gameDuration() const override { return duration_; }
    void setGameDuration(Duration d) override { duration_ = d; }
    // The listener is dropped, so setGameDuration changes the field and notifies nobody.
    void addDurationListener(std::function<void(Duration)>) override {}
    std::optional<DateTime> gameStartTime() const override { return start_; }
    void setGameStartTime(std::optional<DateTime> v) override { start_ = v; }
    std::optional<DateTime> lastActionTime() const override { return last_; }
    void setLastActionTime(std::optional<DateTime> v) override { last_ = v; }
    std::optional<DateTime> pauseTime() const override { return pause_; }
    void setPauseTime(std::optional<DateTime> v) override { pause_ = v; }
    // Returns a reference to the member itself: after setMap the same reference shows the new
    // value, so a caller that needs the old map must copy it first. The record and battlefront
    // getters work alike.
    const std::optional<MapData>& map() const override { return map_; }
    void setMap(std::optional<MapData> v) override { map_ = std::move(v); }
    const std::optional<GameRecord>& currentRecord() const override { return record_; }
    void setCurrentRecord(std::optional<GameRecord> v) override { record_ = std::move(v); }
    const std::optional<Battlefront>& battlefront() const override { return battlefront_; }
    void setBattlefront(std::optional<Battlefront> v) override { battlefront_ = std::move(v); }
    std::optional<QString> previousMapUuid() const override { return previousMapUuid_; }
    void setPreviousMapUuid(std::optional<QString> v) override { previousMapUuid_ = v; }
    std::optional<QString> newBattlefrontName() const override { return newName_; }
    void setNewBattlefrontName(std::optional<QString> v) override { newName_ = v; }
    StartGameType startGameType() const override { return startType_; }
    void setStartGameType(StartGameType v) override { startType_ = v; }
    bool isReplayMode() const override { return replay_; }
    void setReplayMode(bool v) override { replay_ = v; }
    bool isLoading() const override { return false; }

    // The lone co_return makes the body a coroutine whose task is already finished when the call
    // returns. This lets RecordReplay::apply find its step ready and skip the event loop.
    QCoro::Task<> startNewBattle(QString, bool) override { co_return; }
    QCoro::Task<> continueBattle(Battlefront) override { co_return; }
    QCoro::Task<> startNextLevel(MapData) override { co_return; }
    QCoro::Task<> restartCurrentLevel() override { co_return; }
    QCoro::Task<> resetCurrentMap() override { co_return; }
    QCoro::Task<> resetGame() override { co_return; }
    QCoro::Task<> generateMap(int, int) override { co_return; }
    QCoro::Task<> createGameRecord() override { co_return; }
    QCoro::Task<> saveRecord() override {
        // Stores a copy, so later changes to record_ do not alter earlier entries; without a
        // current record the call adds nothing.
        if (record_) saved.push_back(*record_);
        co_return;
    }
    QCoro::Task<> saveUserAction(int, int, ActionType) override { co_return; }
    QCoro::Task<> markCurrentMapComplete() override {
        ++mapCompletions;
        co_return;
    }
    QCoro::Task<> markCurrentBattlefrontComplete(MiningMethod m) override {
        battlefrontCompletions.push_back(m);
        co_return;
    }
    void toggleOperationMode() override {}
    void cancelLoading() override {}
};

}  // namespace zelvar
