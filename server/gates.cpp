/*
 * Gives out places in arrival order: a leaving holder passes its place straight to the longest
 * waiter. Keyed turns reuse this with one gate of width 1 per key. A slot is joined before its
 * gate is entered and left after it.
 */
#include "gates.h"

namespace zelvar::server {

FairGate::Pass FairGate::enter() {
    std::unique_lock lock(_lock);
    if (_waiting.empty() && _inside < _width) {
        ++_inside;
        return Pass(*this);
    }
    Waiter me;
    _waiting.push_back(&me);
    me.turn.wait(lock, [&] { return me.admitted; });
    return Pass(*this);  // the place it was handed is counted already
}

int FairGate::waiting() {
    std::lock_guard guard(_lock);
    return int(_waiting.size());
}

void FairGate::_leave() {
    std::lock_guard guard(_lock);
    if (_waiting.empty()) {
        --_inside;
        return;
    }
    // `_inside` stays unchanged here: at width 1 it remains 1 while the place changes hands.
    Waiter* next = _waiting.front();
    _waiting.pop_front();
    next->admitted = true;
    // Under the lock: the waiter, on its own stack, cannot return before this call is done.
    next->turn.notify_one();
}

std::shared_ptr<KeyedTurns::Slot> KeyedTurns::_join(const QString& key) {
    std::lock_guard guard(_lock);
    std::shared_ptr<Slot>& slot = _slots[key];
    if (!slot) slot = std::make_shared<Slot>();
    // Waiters count too, so with two users the first to leave makes this 1 and the slot stays.
    ++slot->users;
    return slot;
}

void KeyedTurns::_leave(const QString& key) {
    std::lock_guard guard(_lock);
    const auto it = _slots.find(key);
    if (it != _slots.end() && --it.value()->users == 0) _slots.erase(it);
}

int KeyedTurns::keys() {
    std::lock_guard guard(_lock);
    return int(_slots.size());
}

int KeyedTurns::waiting(const QString& key) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard guard(_lock);
        slot = _slots.value(key);
    }
    // The copied pointer keeps the slot alive even if its last user leaves meanwhile.
    return slot ? slot->gate.waiting() : 0;
}

}  // namespace zelvar::server
