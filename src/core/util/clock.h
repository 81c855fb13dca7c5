#pragma once
// Where "now" comes from. Production code asks currentClock(); tests install a ManualClock
// so that times and durations are exact and no test waits for real.
#include "core/util/date_time.h"

namespace zelvar {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;  // local time
};

class SystemClock final : public Clock {
public:
    DateTime now() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(DateTime start = DateTime::local({.year = 2025, .month = 1, .day = 1, .hour = 12}))
        : _now(start) {}
    DateTime now() const override { return _now; }
    void set(DateTime t) { _now = t; }
    void advance(Duration d) { _now = _now + d; }

private:
    DateTime _now;
};

Clock& currentClock();
// Installs a clock for the whole process (nullptr restores the system clock).
void setCurrentClock(Clock* clock);
inline DateTime now() { return currentClock().now(); }

// Installs a clock for one scope, for tests.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { setCurrentClock(&c); }
    ~ScopedClock() { setCurrentClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace zelvar
