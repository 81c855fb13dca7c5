/*
 * Contract for the clock's start, pause, resume and stop; GameService stops it on destruction.
 */
#pragma once

namespace zelvar {

// The game clock.
class TimerService {
public:
    virtual ~TimerService() = default;
    virtual void startGameTimer() = 0;
    virtual void pauseGameTimer() = 0;
    virtual void resumeGameTimer() = 0;
    virtual void stopGameTimer() = 0;
};

}  // namespace zelvar
