#pragma once
#include "core/util/scheduler.h"
#include "engine/contracts/timer_service.h"

namespace zelvar {

class StateService;

// The game clock: a one-second ticker that measures playing time from the wall clock, keeps
// the current record's duration up to date and saves it.
class TimerServiceImpl final : public TimerService {
public:
    explicit TimerServiceImpl(Scheduler& scheduler) : _scheduler(scheduler) {}
    ~TimerServiceImpl() override { _ticker.cancel(); }
    void setStateService(StateService* state) { _state = state; }

    void startGameTimer() override;
    void pauseGameTimer() override;
    void resumeGameTimer() override;
    void stopGameTimer() override;
    bool isRunning() const { return _ticker.active(); }

private:
    void tick();
    Scheduler& _scheduler;
    StateService* _state = nullptr;
    TimerHandle _ticker;
};

}  // namespace zelvar
