#pragma once
// Token buckets keyed by a text (an address, a token hash): `perMinute` requests a minute on
// average, with bursts of up to a tenth of that (at least 10). Thread-safe.
#include <QHash>
#include <QString>
#include <chrono>
#include <mutex>

namespace zelvar::server {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // True when the request may go ahead; otherwise `retryAfterSeconds` says when it may.
    bool allow(const QString& key, int perMinute, int* retryAfterSeconds, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };
    std::mutex _lock;
    QHash<QString, Bucket> _buckets;
    Clock::time_point _lastSweep{};
};

}  // namespace zelvar::server
