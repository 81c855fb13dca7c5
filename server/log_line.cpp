/*
 * Turns text from outside into a printable form and writes log lines to stderr, or to a sink when
 * one is set; one mutex guards the sink.
 */
#include "log_line.h"

#include <cstdio>
#include <mutex>

namespace zelvar::server {
namespace {

std::mutex sinkLock;
std::function<void(std::string_view)> sink;

}  // namespace

std::string escapeForLog(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // The backslash is escaped too, so a typed \x0a (sent out as \x5cx0a) differs from a real
        // line feed (\x0a). Bytes from 0x80 up pass unchanged, which keeps UTF-8 readable.
        if (byte < 0x20 || byte == 0x7f || ch == '\\') {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

void writeLogLine(std::string_view line) {
    {
        std::lock_guard guard(sinkLock);
        if (sink) {
            // Runs under the lock, so a sink must not log or replace itself.
            sink(line);
            return;
        }
    }
    std::string whole(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);  // one write: lines of threads do not mix
}

void setLogSink(std::function<void(std::string_view)> newSink) {
    std::lock_guard guard(sinkLock);
    sink = std::move(newSink);
}

}  // namespace zelvar::server
