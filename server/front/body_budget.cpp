/*
 * Bounds the buffered body bytes with atomic counters instead of a lock: a hold takes only its
 * body's growth and gives everything back when released, assigned over or destroyed.
 */
#include "front/body_budget.h"

#include <malloc.h>

namespace zelvar::server::front {
namespace {

// The peak after which the allocator gives memory back once all bodies have drained.
constexpr long long kTrimAfterPeak = 32LL * 1024 * 1024;

}  // namespace

bool BodyBudget::take(long long bytes) {
    long long used = _used.load(std::memory_order_relaxed);
    // A failed exchange reloads `used`, so the limit is tested against the newest count: at 90 of
    // 100, two concurrent takes of 10 cannot both pass.
    do {
        if (used + bytes > _limit) return false;
    } while (!_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    long long peak = _peak.load(std::memory_order_relaxed);
    while (used + bytes > peak && !_peak.compare_exchange_weak(peak, used + bytes, std::memory_order_relaxed)) {
    }
    return true;
}

void BodyBudget::give(long long bytes) {
    // fetch_sub returns the count before subtracting, so equality means this call brought it to
    // zero.
    if (_used.fetch_sub(bytes, std::memory_order_acq_rel) == bytes &&
        _peak.exchange(0, std::memory_order_relaxed) >= kTrimAfterPeak)
        ::malloc_trim(0);
}

BudgetHold& BudgetHold::operator=(BudgetHold&& other) noexcept {
    if (this != &other) {
        // The old bytes go back first; overwriting them would leave them counted for good.
        release();
        _budget = std::exchange(other._budget, nullptr);
        _bytes = std::exchange(other._bytes, 0);
    }
    return *this;
}

bool BudgetHold::growTo(BodyBudget& budget, long long total) {
    if (total <= _bytes) return true;
    if (!budget.take(total - _bytes)) return false;
    _budget = &budget;
    _bytes = total;
    return true;
}

void BudgetHold::release() {
    if (_bytes) _budget->give(_bytes);
    _bytes = 0;
}

}  // namespace zelvar::server::front
