#pragma once
// Runs a coroutine to its end on a nested event loop and returns its result or rethrows its
// failure, for code outside the event loop's own flow: tools and tests.
// QCoro::waitFor alone loses a failure and then never returns.
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace zelvar {

template <typename T>
T runTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<T> result;
    auto body = [&]() -> QCoro::Task<void> {  // lives until waitFor returns
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(body());
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<void> task) {
    std::exception_ptr error;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(body());
    if (error) std::rethrow_exception(error);
}

}  // namespace zelvar
