#pragma once
// The service's log on stderr, a line at a time. What a client sent (a path, a method) goes into
// a line escaped: a control character shows as \xHH, so a request can neither forge a line of its
// own nor drive the terminal that reads the log.
#include <functional>
#include <string>
#include <string_view>

namespace zelvar::server {

// `text` with every control character (below 0x20, and 0x7f) and backslash escaped.
std::string escapeForLog(std::string_view text);

// Writes `line` and a line end, whole, even when threads log at once.
void writeLogLine(std::string_view line);

// Tests take the lines instead of stderr; an empty function gives them back to stderr.
void setLogSink(std::function<void(std::string_view)> sink);

}  // namespace zelvar::server
