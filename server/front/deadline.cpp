/*
 * Closes the socket from a timer wait that, on firing, checks the deadline as it stands then.
 */
#include "front/deadline.h"

namespace zelvar::server::front {

void Deadline::at(SteadyClock::time_point when) {
    _deadline = when;
    if (!_armed || when < _timerAt) arm(when);
}

void Deadline::arm(SteadyClock::time_point when) {
    _armed = true;
    _timerAt = when;
    _timer.expires_at(when);
    _timer.async_wait([this, owner = _owner, turn = ++_turn](beast::error_code) {
        const auto alive = owner.lock();
        if (!alive || turn != _turn) return;
        _armed = false;
        if (_deadline == SteadyClock::time_point::max()) return;
        // If a deadline 10 s away was moved to 30 s, the timer fires at 10 s and waits again for
        // the remaining 20.
        if (SteadyClock::now() < _deadline) return arm(_deadline);
        beast::error_code ignored;
        _socket.close(ignored);
    });
}

}  // namespace zelvar::server::front
