#pragma once
// Where "now" comes from. Production code asks currentClock(); tests install a ManualClock
// so that times and durations are exact and no test waits for real.
#include "core/util/date_time.h"

namespace zelvar {

// Two timelines: the wall clock, for timestamps that are stored or shown, and a monotonic
// one, for measuring how long something took. The wall clock may step backwards (a time
// server, the player changing the date); the monotonic one never does, so every duration is
// taken from it. Its values are points on that timeline, meaningful only as differences.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;        // local wall time
    virtual DateTime steadyNow() const = 0;  // monotonic; for durations only
};

class SystemClock final : public Clock {
public:
    DateTime now() const override;
    DateTime steadyNow() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(DateTime start = DateTime::local({.year = 2025, .month = 1, .day = 1, .hour = 12}))
        : _now(start) {}
    DateTime now() const override { return _now; }
    DateTime steadyNow() const override { return _steady; }
    // Time passes: both timelines move forward (a step back moves only the wall clock).
    void set(DateTime t) {
        if (t.isAfter(_now)) _steady = _steady + (t - _now);
        _now = t;
    }
    void advance(Duration d) { set(_now + d); }
    // The wall clock alone jumps, as when the system time is changed.
    void stepWallClock(Duration d) { _now = _now + d; }

private:
    DateTime _now;
    DateTime _steady = DateTime::fromMicrosecondsSinceEpoch(1'000'000'000);
};

Clock& currentClock();
// Installs a clock for the whole process (nullptr restores the system clock).
void setCurrentClock(Clock* clock);
inline DateTime now() { return currentClock().now(); }
inline DateTime steadyNow() { return currentClock().steadyNow(); }

// Installs a clock for one scope, for tests.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { setCurrentClock(&c); }
    ~ScopedClock() { setCurrentClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace zelvar
