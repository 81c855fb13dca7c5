#pragma once
// Admission in turn: a gate that lets a few holders in at once in the order they came, and turns
// of holders of one key.
#include <QHash>
#include <QString>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace zelvar::server {

// At most `width` holders at once, let in in the order they came. Uploads are CPU work (JSON,
// digests, replays): with one per core at a time, each finishes at full speed instead of 64
// sharing two cores (and their caches and allocator), and none waits behind later arrivals.
class FairGate {
public:
    explicit FairGate(int width) : _width(std::max(1, width)) {}
    class Pass {
    public:
        explicit Pass(FairGate& gate) : _gate(gate) {}
        ~Pass() { _gate._leave(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        FairGate& _gate;
    };
    [[nodiscard]] Pass enter();
    // How many wait to enter now.
    int waiting();

private:
    // One waiting holder; a leaving holder hands its place to the first and wakes only it.
    struct Waiter {
        std::condition_variable turn;
        bool admitted = false;
    };
    void _leave();
    std::mutex _lock;
    std::deque<Waiter*> _waiting;
    int _inside = 0;
    const int _width;
};

// Holders of one key pass one after another, in the order they came; holders of different keys
// do not wait for each other. A key takes room only while it is held or waited for.
class KeyedTurns {
    struct Slot {
        FairGate gate{1};
        int users = 0;  // holding or waiting
    };

public:
    class Turn {
    public:
        Turn(KeyedTurns& turns, const QString& key)
            : _hold{turns, key, turns._join(key)}, _pass(_hold.slot->gate.enter()) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        struct Hold {
            KeyedTurns& turns;
            QString key;
            std::shared_ptr<Slot> slot;
            ~Hold() { turns._leave(key); }
        };
        Hold _hold;  // given up after the gate is left
        FairGate::Pass _pass;
    };
    [[nodiscard]] Turn enter(const QString& key) { return Turn(*this, key); }
    // Keys held or waited for now, and how many wait for one key.
    int keys();
    int waiting(const QString& key);

private:
    std::shared_ptr<Slot> _join(const QString& key);
    void _leave(const QString& key);
    std::mutex _lock;
    QHash<QString, std::shared_ptr<Slot>> _slots;
};

}  // namespace zelvar::server
