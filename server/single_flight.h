#pragma once
// A value read again at most once in a while, by one caller at a time: while one caller reads it,
// the others take the last value read. A caller that finds no value reads it itself.
#include <map>
#include <mutex>
#include <optional>

namespace zelvar::server {

template <class T, class Key = int>
class SingleFlight {
public:
    // Past `maxKeys` values, all are forgotten before the next is kept.
    explicit SingleFlight(std::size_t maxKeys = 1) : _maxKeys(maxKeys) {}

    // The value for `key`: the last one read when it is younger than `maxAgeMs` at `nowMs`, or
    // another caller reads it now; else `read()`'s, kept as of `nowMs`. When `read` throws, the
    // next caller reads again.
    template <class Read>
    T get(const Key& key, long long nowMs, long long maxAgeMs, Read&& read) {
        {
            std::lock_guard guard(_lock);
            Slot& slot = _slots[key];
            if (slot.value && (nowMs - slot.atMs < maxAgeMs || slot.reading)) return *slot.value;
            slot.reading = true;
        }
        std::optional<T> fresh;
        try {
            fresh.emplace(read());
        } catch (...) {
            std::lock_guard guard(_lock);
            _slots[key].reading = false;
            throw;
        }
        std::lock_guard guard(_lock);
        if (_slots.size() > _maxKeys) _slots.clear();
        Slot& slot = _slots[key];
        slot.value = *fresh;
        slot.atMs = nowMs;
        slot.reading = false;
        return *fresh;
    }

    // The values kept are read again by the next callers (each is still taken while one reads).
    void expire() {
        std::lock_guard guard(_lock);
        for (auto& [key, slot] : _slots) slot.atMs = kLongAgo;
    }
    // The values kept are forgotten.
    void forget() {
        std::lock_guard guard(_lock);
        _slots.clear();
    }

private:
    static constexpr long long kLongAgo = -(1LL << 62);
    struct Slot {
        std::optional<T> value;
        long long atMs = 0;
        bool reading = false;
    };
    const std::size_t _maxKeys;
    std::mutex _lock;
    std::map<Key, Slot> _slots;
};

}  // namespace zelvar::server
