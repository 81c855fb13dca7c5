#include "engine/impl/timer_service_impl.h"

#include "core/util/async.h"
#include "core/util/clock.h"
#include "engine/contracts/state_service.h"

namespace zelvar {

void TimerServiceImpl::startGameTimer() {
    _ticker.cancel();
    _ticker = _scheduler.periodic(Milliseconds(1000), [this] { tick(); });
}

void TimerServiceImpl::tick() {
    if (!_state || _state->gameState() != GameState::Playing || !_state->currentRecord() || !_state->gameStartTime()) return;
    const Duration duration = steadyNow() - *_state->gameStartTime();
    _state->setCurrentRecord(_state->currentRecord()->withDuration(duration));
    startDetached(_state->saveRecord(), QStringLiteral("保存游戏时长失败"));
    _state->setGameDuration(duration);
}

void TimerServiceImpl::stopGameTimer() { _ticker.cancel(); }

void TimerServiceImpl::pauseGameTimer() {
    if (!_state || _state->gameState() != GameState::Playing || _state->isReplayMode() || _state->pauseTime()) return;
    _ticker.cancel();
    _state->setPauseTime(steadyNow());
}

void TimerServiceImpl::resumeGameTimer() {
    if (!_state || _state->gameState() != GameState::Playing || _state->isReplayMode() || !_state->pauseTime()) return;
    // Paused time never counts: the start and the last action move later by the length of the
    // pause, so neither the game's time nor the gap recorded before the next action holds it
    // (the record's gaps still add up to its duration, as its replay and the server expect).
    const auto paused = steadyNow() - *_state->pauseTime();
    if (const auto start = _state->gameStartTime()) _state->setGameStartTime(*start + paused);
    if (const auto last = _state->lastActionTime()) _state->setLastActionTime(*last + paused);
    _state->setPauseTime(std::nullopt);
    startGameTimer();
}

}  // namespace zelvar
