/*
 * Turns the standard clocks into DateTime values and holds the process-wide clock pointer, which
 * starts at the system clock.
 */
#include "core/util/clock.h"

#include <chrono>

namespace zelvar {
namespace {
SystemClock systemClock;
// Borrowed, not owned: an installed clock must outlive its use here, until another one replaces
// it.
Clock* installed = &systemClock;
}  // namespace

DateTime SystemClock::now() const {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return DateTime::fromMicrosecondsSinceEpoch(us, false);
}

DateTime SystemClock::steadyNow() const {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    return DateTime::fromMicrosecondsSinceEpoch(us, false);
}

Clock& currentClock() { return *installed; }
void setCurrentClock(Clock* clock) { installed = clock ? clock : &systemClock; }

}  // namespace zelvar
