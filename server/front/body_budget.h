#pragma once
// Request body bytes buffered by all connections together, against one budget, and the part of
// it one body holds.
#include <atomic>
#include <utility>

namespace zelvar::server::front {

// The memory the bodies took goes back to the system once they have all drained after a large
// peak: the allocator is told to keep freed blocks (zelvar-server's main), and without a trim a
// burst of large bodies would stay resident for good.
class BodyBudget {
public:
    explicit BodyBudget(long long limit) : _limit(limit) {}
    // False, taking nothing, when `bytes` more would pass the limit.
    bool take(long long bytes);
    void give(long long bytes);
    long long used() const { return _used.load(std::memory_order_relaxed); }

private:
    const long long _limit;
    std::atomic<long long> _used{0};
    std::atomic<long long> _peak{0};  // since the last time all bodies had drained
};

// Part of the budget, held by one body until it is dropped.
class BudgetHold {
public:
    BudgetHold() = default;
    BudgetHold(BudgetHold&& other) noexcept
        : _budget(std::exchange(other._budget, nullptr)), _bytes(std::exchange(other._bytes, 0)) {}
    BudgetHold& operator=(BudgetHold&& other) noexcept;
    ~BudgetHold() { release(); }
    // Holds `total` bytes in all; false (holding what it held) when the budget cannot give them.
    bool growTo(BodyBudget& budget, long long total);
    void release();

private:
    BodyBudget* _budget = nullptr;
    long long _bytes = 0;
};

}  // namespace zelvar::server::front
