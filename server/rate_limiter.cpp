/*
 * Decides whether a request under a key may go ahead, by a token bucket that refills with elapsed
 * time and is updated under one lock; a limit of 0 or less lets everything pass.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace zelvar::server {

bool RateLimiter::allow(const QString& key, int perMinute, int* retryAfterSeconds, Clock::time_point now) {
    if (perMinute <= 0) return true;
    // 600 a minute gives 60 tokens of burst and 10 a second; 30 a minute gives the minimum of 10
    // and 0.5 a second.
    const double capacity = std::max(10.0, perMinute / 10.0);
    const double perSecond = perMinute / 60.0;
    std::lock_guard guard(_lock);
    // Full buckets carry no information: forget them now and then so the table stays small.
    if (_buckets.size() > 100000 && now - _lastSweep > std::chrono::seconds(10)) {
        _lastSweep = now;
        _buckets.removeIf([&](const auto& entry) {
            const double secs = std::chrono::duration<double>(now - entry.value().updated).count();
            return entry.value().tokens + secs * perSecond >= capacity;
        });
    }
    const bool added = !_buckets.contains(key);
    if (added) _buckets.insert(key, Bucket{capacity, now});
    Bucket& b = _buckets[key];
    if (!added) {
        const double secs = std::chrono::duration<double>(now - b.updated).count();
        b.tokens = std::min(capacity, b.tokens + std::max(0.0, secs) * perSecond);
        b.updated = now;
    }
    if (b.tokens >= 1.0) {
        b.tokens -= 1.0;
        return true;
    }
    // With 0.25 tokens at 0.5 a second, the missing 0.75 takes 1.5 seconds, rounded up to 2.
    if (retryAfterSeconds) *retryAfterSeconds = std::max(1, int(std::ceil((1.0 - b.tokens) / perSecond)));
    return false;
}

}  // namespace zelvar::server
