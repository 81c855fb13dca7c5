#pragma once
// Gathers change notifications: an announcement made while a batch is open is held, and the
// outermost batch announces once when it closes. A flood opens hundreds of cells; whoever
// listens hears of it once, with the board already in its final state.
#include <functional>
#include <memory>
#include <utility>

namespace zelvar {

class ChangeAnnouncer {
    struct State {
        std::function<void()> announce;
        int depth = 0;
        bool pending = false;
    };

public:
    explicit ChangeAnnouncer(std::function<void()> announce)
        : _state(std::make_shared<State>(State{std::move(announce)})) {}

    // Now, or when the open batch closes.
    void changed() {
        if (_state->depth > 0)
            _state->pending = true;
        else
            _state->announce();
    }

    // A batch may outlive its announcer (a coroutine frame destroyed after its owner): it then
    // closes without a word.
    class Batch {
    public:
        explicit Batch(ChangeAnnouncer& owner) : _state(owner._state) { ++owner._state->depth; }
        ~Batch() {
            const auto state = _state.lock();
            if (!state || --state->depth > 0 || !state->pending) return;
            state->pending = false;
            state->announce();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        std::weak_ptr<State> _state;
    };

private:
    std::shared_ptr<State> _state;
};

}  // namespace zelvar
