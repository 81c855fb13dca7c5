#pragma once
// Work that is started without waiting for it. The task keeps running on the event loop; a
// failure is logged through the debug-print function, never dropped silently.
#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

#include "core/util/debug_print.h"
#include "core/util/errors.h"

namespace zelvar {

namespace detail {
inline QCoro::Task<> runDetached(QCoro::Task<> task, QString what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        debugPrint(what + QStringLiteral(": ") + failureText(e));
    }
}
}  // namespace detail

inline void startDetached(QCoro::Task<> task, const QString& what) {
    detail::runDetached(std::move(task), what);  // the coroutine outlives its Task handle
}

}  // namespace zelvar
