#pragma once
// Timers and waits go through a Scheduler so that tests can drive time. Production code uses
// QtScheduler (Qt timers on the event loop); tests install a ManualScheduler and call
// advance(), which fires due timers in time order and moves a ManualClock along with it, so
// a test of a 250-second retry runs in microseconds.
#include <QCoro/QCoroTask>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/util/clock.h"

namespace zelvar {

using Milliseconds = std::chrono::milliseconds;

// Cancels the timer it came from. Dropping a handle does not cancel.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<bool> cancelled) : _cancelled(std::move(cancelled)) {}
    void cancel() {
        if (_cancelled) *_cancelled = true;
        _cancelled.reset();
    }
    bool active() const { return _cancelled && !*_cancelled; }

private:
    std::shared_ptr<bool> _cancelled;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Calls `fn` once after `delay` on the event loop.
    virtual TimerHandle singleShot(Milliseconds delay, std::function<void()> fn) = 0;
    // Calls `fn` every `interval` until cancelled.
    virtual TimerHandle periodic(Milliseconds interval, std::function<void()> fn) = 0;

    // co_await scheduler.sleep(d): resumes the coroutine after `d`. With `pending`, the wait's
    // timer is stored there; cancelling it means the coroutine is never resumed, which is how
    // an owner that goes away keeps a timer from resuming code on a dead object.
    auto sleep(Milliseconds delay, TimerHandle* pending = nullptr) {
        struct Awaiter {
            Scheduler& scheduler;
            Milliseconds delay;
            TimerHandle* pending;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) {
                TimerHandle t = scheduler.singleShot(delay, [h] { h.resume(); });
                if (pending) *pending = t;
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this, delay, pending};
    }
};

class QtScheduler final : public Scheduler {
public:
    TimerHandle singleShot(Milliseconds delay, std::function<void()> fn) override;
    TimerHandle periodic(Milliseconds interval, std::function<void()> fn) override;
};

class ManualScheduler final : public Scheduler {
public:
    // With a clock, advance() moves it by the same amount (the clock's time at each firing is
    // the timer's due time).
    explicit ManualScheduler(ManualClock* clock = nullptr) : _clock(clock) {}
    TimerHandle singleShot(Milliseconds delay, std::function<void()> fn) override;
    TimerHandle periodic(Milliseconds interval, std::function<void()> fn) override;

    // Moves time forward, firing every timer that falls due, in due order (ties in the order
    // they were started). Timers started by a callback fire too if they fall due in time.
    void advance(Milliseconds by);
    // Fires the timers due now (a zero delay).
    void runDue() { advance(Milliseconds(0)); }
    Milliseconds elapsed() const { return Milliseconds(_now); }
    // Timers started and not yet fired or cancelled.
    int pendingCount() const;
    // Due time, from now, of the next live timer; -1 when there is none.
    Milliseconds nextDueIn() const;

private:
    struct Entry {
        std::int64_t interval;  // 0 for a single shot
        std::function<void()> fn;
        std::shared_ptr<bool> cancelled;
    };
    TimerHandle add(std::int64_t delay, std::int64_t interval, std::function<void()> fn);
    ManualClock* _clock;
    std::int64_t _now = 0;
    std::uint64_t _seq = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, Entry> _queue;
};

// The process-wide scheduler (a QtScheduler unless a test installs another).
Scheduler& currentScheduler();
void setCurrentScheduler(Scheduler* scheduler);  // nullptr restores the Qt scheduler

}  // namespace zelvar
