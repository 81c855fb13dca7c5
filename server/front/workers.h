#pragma once
// The threads that run the service on whole requests, first come first served, so that a slow
// database call never holds a network thread. The queue is Asio's thread pool; its threads are
// started here, because each readies itself (its database connection) before it takes a request.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_messages.h"

namespace zelvar::server::front {

class Workers {
public:
    Workers(int count, RequestHandler& handler) : _count(count), _handler(handler) {}
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Starts the threads; those that cannot ready themselves are reported once, on stderr, and
    // try again at their first request.
    void start();
    // Ends the threads after the requests they hold; requests not yet taken are dropped.
    void stop();

    template <class Job>
    void post(Job&& job) {
        boost::asio::post(_pool, std::forward<Job>(job));
    }

private:
    void run(int index);

    const int _count;
    RequestHandler& _handler;
    boost::asio::thread_pool _pool{0};
    std::vector<std::thread> _threads;
    // The start: how many are left, how many failed, and the first failure.
    std::mutex _startLock;
    int _startLeft = 0, _startFailed = 0;
    std::string _startWhy;
};

}  // namespace zelvar::server::front
