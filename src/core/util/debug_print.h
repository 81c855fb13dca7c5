#pragma once
// The process-wide debug-print function. Every diagnostic line goes through debugPrint; where
// it goes is decided once at start-up (the debug log file, or nowhere). Tests may capture.
#include <QString>
#include <functional>

namespace zelvar {

using DebugSink = std::function<void(const QString&)>;

void debugPrint(const QString& message);
// Replaces the sink (an empty function discards every line). Returns the previous one.
DebugSink setDebugSink(DebugSink sink);

}  // namespace zelvar
