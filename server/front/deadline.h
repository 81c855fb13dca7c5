#pragma once
// A connection's deadline: whatever read or write is waiting when it passes ends with the
// connection (its socket is closed). One timer a connection, moved only when a deadline comes
// earlier than the one it waits for; a later one is taken up when the timer fires, so most reads
// and writes touch no timer.
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "front/beast.h"

namespace zelvar::server::front {

class Deadline {
public:
    Deadline(const net::any_io_executor& executor, tcp::socket& socket) : _timer(executor), _socket(socket) {}

    // The connection that holds this deadline: a timer waiting does not keep it alive, and one
    // that fires after it is gone does nothing.
    void belongsTo(std::weak_ptr<void> owner) { _owner = std::move(owner); }

    void at(SteadyClock::time_point when);
    void after(std::chrono::milliseconds delay) { at(SteadyClock::now() + delay); }
    void never() { _deadline = SteadyClock::time_point::max(); }

private:
    void arm(SteadyClock::time_point when);

    net::steady_timer _timer;
    tcp::socket& _socket;
    std::weak_ptr<void> _owner;
    SteadyClock::time_point _deadline = SteadyClock::time_point::max(), _timerAt;
    bool _armed = false;
    unsigned _turn = 0;  // of the timer's wait; an earlier wait that completes late is ignored
};

}  // namespace zelvar::server::front
