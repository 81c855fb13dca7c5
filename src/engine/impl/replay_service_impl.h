#pragma once
#include <vector>

#include "core/records/game_action.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/util/scheduler.h"
#include "engine/contracts/replay_service.h"

namespace zelvar {

class BoardService;
class DatabaseService;
class InputHandlerService;
class StateService;

// Plays back a battlefront's recorded games, one level at a time, through the input handler
// with the state service in replay mode, so nothing is recorded or saved.
class ReplayServiceImpl final : public ReplayService {
    Q_OBJECT
public:
    static constexpr int kMaxWaitMs = 9900;

    ReplayServiceImpl(BoardService& board, DatabaseService& database, InputHandlerService& inputHandler,
                      StateService& state, Scheduler& scheduler, QObject* parent = nullptr);
    // A playback waiting for its next step is abandoned, never resumed.
    ~ReplayServiceImpl() override { _wait.cancel(); }

    QCoro::Task<> replayBattlefront(Battlefront battlefront) override;
    QCoro::Task<> switchToBattlefrontLevel(int level) override;
    QCoro::Task<> goToNextLevel() override;
    QCoro::Task<> goToPreviousLevel() override;
    QCoro::Task<> playReplay() override;
    QCoro::Task<> stepForward() override;
    QCoro::Task<> stepBackward() override;
    void pauseReplay() override;
    void stopReplay() override;

    bool hasNextLevel() const override;
    bool hasPreviousLevel() const override;
    bool canStepForward() const override;
    bool canStepBackward() const override;
    bool isReplaying() const override { return _isReplaying; }
    bool nextReplayDurationOverMax() const override { return _nextReplayDurationOverMax; }
    bool showingCoolingMask() const override { return _showingCoolingMask; }
    std::optional<int> nextReplayX() const override { return _nextReplayX; }
    std::optional<int> nextReplayY() const override { return _nextReplayY; }
    std::optional<int> nextReplayDurationMs() const override { return _nextReplayDurationMs; }
    int currentIndex() const { return _index; }

private:
    // The record shown for `level` of `battlefront` and its map, when both exist.
    struct LevelReplay {
        GameRecord record;
        MapData map;
    };
    std::optional<LevelReplay> _findLevel(const Battlefront& battlefront, int level) const;
    QCoro::Task<> _show(LevelReplay level);
    void announce(const GameAction& action);
    void clearAnnouncement();
    QCoro::Task<> step();
    void notify() { emit changed(); }

    BoardService& _board;
    DatabaseService& _database;
    InputHandlerService& _inputHandler;
    StateService& _state;
    Scheduler& _scheduler;

    std::optional<std::vector<GameAction>> _actions;
    int _index = 0;
    bool _isReplaying = false;
    // Bumped whenever a playback is started or the replay is reset: a wait that ends for an
    // older playback does nothing, so pause-then-play never runs two loops.
    unsigned _playGeneration = 0;
    TimerHandle _wait;  // the wait of a running playback
    std::optional<int> _nextReplayX, _nextReplayY, _nextReplayDurationMs;
    bool _nextReplayDurationOverMax = false;
    bool _showingCoolingMask = false;
};

}  // namespace zelvar
