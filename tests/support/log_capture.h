#pragma once
// Collects the debug log's lines while it lives, then hands the sink back.
#include <QString>
#include <QStringList>

#include "core/util/debug_print.h"

namespace zelvar::testing {

class LogCapture {
public:
    LogCapture() {
        _previous = setDebugSink([this](const QString& line) { lines << line; });
    }
    ~LogCapture() { setDebugSink(std::move(_previous)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines that contain `needle`.
    int count(const QString& needle) const {
        int n = 0;
        for (const auto& l : lines) n += l.contains(needle);
        return n;
    }
    bool contains(const QString& needle) const { return count(needle) > 0; }
    // Lines that start with the prefix.
    QStringList startingWith(const QString& prefix) const {
        QStringList out;
        for (const auto& l : lines)
            if (l.startsWith(prefix)) out << l;
        return out;
    }
    QString joined() const { return lines.join(QLatin1Char('\n')); }

    QStringList lines;

private:
    DebugSink _previous;
};

}  // namespace zelvar::testing
