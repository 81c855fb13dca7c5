#pragma once
// Running coroutines to completion in a test, with a real-time guard so that a task that never
// finishes fails the test instead of hanging it. Also: an in-memory protected storage and a
// capture of the debug lines.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/util/debug_print.h"
#include "support/log_capture.h"

namespace zelvar::test {

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    struct State {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            s->result.emplace(co_await t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->result);
}

inline void runTask(QCoro::Task<void> task, int timeoutMs = 20000) {
    struct State {
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<void> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (state->error) std::rethrow_exception(state->error);
}

// The failure of a task, or nothing when it succeeded.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

// Waits (processing events) until the predicate holds.
template <typename Pred>
bool spinUntil(Pred pred, int timeoutMs = 20000) {
    return QTest::qWaitFor(pred, timeoutMs);
}

}  // namespace zelvar::test
using LogCapture = zelvar::testing::LogCapture;

