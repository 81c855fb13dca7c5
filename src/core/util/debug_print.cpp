/*
 * Keeps one sink in a function-local static, empty until set, so lines printed before
 * setDebugSink() are dropped.
 */
#include "core/util/debug_print.h"

namespace zelvar {
namespace {
DebugSink& sink() {
    static DebugSink s;
    return s;
}
}  // namespace

void debugPrint(const QString& message) {
    if (auto& s = sink()) s(message);
}

DebugSink setDebugSink(DebugSink next) {
    DebugSink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

}  // namespace zelvar
