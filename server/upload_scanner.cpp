#include "upload_scanner.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace zelvar::server {
namespace {

// The text of an upload, read by hand where it is the game's own: JSON whitespace, a plain
// integer, a key and its colon. Each returns the position after what it read, or nullptr when the
// text holds anything else there (the caller then leaves the text to the document's reader).
bool isJsonSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

const char* skipSpace(const char* p, const char* end) {
    while (p < end && isJsonSpace(*p)) ++p;
    return p;
}

// An integer as JSON writes it (-?(0|[1-9][0-9]*)), of at most 18 digits.
const char* readInteger(const char* p, const char* end, std::int64_t& value) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (p >= end || *p < '0' || *p > '9') return nullptr;
    std::int64_t n = 0;
    if (*p == '0') {
        ++p;
    } else {
        const char* first = p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (p - first == 18) return nullptr;
            n = n * 10 + (*p - '0');
        }
    }
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9'))) return nullptr;
    value = negative ? -n : n;
    return p;
}

const char* readInt(const char* p, const char* end, int& value) {
    std::int64_t n = 0;
    p = readInteger(p, end, n);
    if (!p || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return nullptr;
    value = int(n);
    return p;
}

// `"key":` with whitespace around it; the position of the value.
template <std::size_t N>
const char* readKey(const char* p, const char* end, const char (&key)[N]) {
    constexpr std::size_t length = N - 1;
    p = skipSpace(p, end);
    if (std::size_t(end - p) < length + 2 || *p != '"' || p[length + 1] != '"') return nullptr;
    for (std::size_t i = 0; i < length; ++i)
        if (p[1 + i] != key[i]) return nullptr;
    p = skipSpace(p + length + 2, end);
    return p < end && *p == ':' ? skipSpace(p + 1, end) : nullptr;
}

// The end of the string whose opening quote is at `p` (after its closing quote); `escaped` tells
// whether it holds a backslash.
const char* skipString(const char* p, const char* end, bool& escaped) {
    escaped = false;
    for (++p; p < end; ++p) {
        if (*p == '"') return p + 1;
        if (*p == '\\') {
            escaped = true;
            ++p;
        }
    }
    return nullptr;
}

}  // namespace

BracketWalk walkBrackets(const char* p, const char* end, int limit, bool untilClosed) {
    int depth = 0;
    bool escaped = false;
    while (p < end) {
        switch (*p) {
            case '"':
                p = skipString(p, end, escaped);
                if (!p) return {};
                continue;
            case '{':
            case '[':
                if (++depth > limit) return {nullptr, true};
                break;
            case '}':
            case ']':
                if (--depth == 0 && untilClosed) return {p + 1, false};
                break;
            default: break;
        }
        ++p;
    }
    return {untilClosed ? nullptr : end, false};
}

namespace {

// A list of actions as the game writes it, `[{"s":1,"x":-1,"y":-1,"a":4,"t":0,"st":{...}}, ...]`:
// keys s, x, y, a, t and perhaps st, in that order, integers of int's range (t of 64 bits), st an
// object. `p` is at the opening bracket, which may nest `depthLeft` levels deep.
const char* readGameActions(const char* p, const char* end, int depthLeft, std::vector<GameAction>& out) {
    if (depthLeft < 3) return nullptr;
    // Room for as many actions as the text can hold (31 characters at least each), up to a
    // record's most and one more.
    out.reserve(std::min<std::size_t>(std::size_t(end - p) / 31, 1024));
    p = skipSpace(p + 1, end);
    if (p < end && *p == ']') return p + 1;
    while (p < end && *p == '{') {
        GameAction& a = out.emplace_back();
        std::int64_t t = 0;
        if (!(p = readKey(p + 1, end, "s")) || !(p = readInt(p, end, a.s))) return nullptr;
        for (const auto& [key, field] : {std::pair{'x', &a.x}, std::pair{'y', &a.y}, std::pair{'a', &a.a}}) {
            const char name[2] = {key, 0};
            p = skipSpace(p, end);
            if (p >= end || *p != ',' || !(p = readKey(p + 1, end, name)) || !(p = readInt(p, end, *field)))
                return nullptr;
        }
        p = skipSpace(p, end);
        if (p >= end || *p != ',' || !(p = readKey(p + 1, end, "t")) || !(p = readInteger(p, end, t))) return nullptr;
        a.t = t;
        p = skipSpace(p, end);
        if (p < end && *p == ',') {
            if (!(p = readKey(p + 1, end, "st")) || p >= end || *p != '{') return nullptr;
            const char* settingsEnd = walkBrackets(p, end, depthLeft - 2, true).end;
            if (!settingsEnd) return nullptr;
            try {
                a.st = Json::parse(p, settingsEnd);
            } catch (const Json::exception&) {
                return nullptr;
            }
            p = skipSpace(settingsEnd, end);
        }
        if (p >= end || *p != '}') return nullptr;
        p = skipSpace(p + 1, end);
        if (p < end && *p == ']') return p + 1;
        if (p >= end || *p != ',') return nullptr;
        p = skipSpace(p + 1, end);
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> takeOutGameActions(const char* begin, const char* end, int maxDepth,
                                              std::vector<std::vector<GameAction>>& actions) {
    std::string text;
    const char* copied = begin;
    std::vector<char> open;  // '{' or '[' for each container around the position
    bool expectKey = false, inRecords = false, recordsSeen = false, recordHasActions = false;
    std::string_view rootKey;
    const char* p = begin;
    while (p < end) {
        const char c = *p;
        // An element of "records" is an object (each holds its own list of actions).
        if (inRecords && open.size() == 2 && c != '{' && c != ',' && c != ']' && !isJsonSpace(c)) return std::nullopt;
        switch (c) {
            case '"': {
                bool escaped = false;
                const char* after = skipString(p, end, escaped);
                if (!after) return std::nullopt;
                if (!expectKey) {
                    p = after;
                    continue;
                }
                expectKey = false;
                const std::string_view key(p + 1, std::size_t(after - p - 2));
                if (escaped && open.size() <= 3) return std::nullopt;
                p = skipSpace(after, end);
                if (p >= end || *p != ':') return std::nullopt;
                p = skipSpace(p + 1, end);
                if (open.size() == 1) {
                    rootKey = key;
                    if (key == "records" && std::exchange(recordsSeen, true)) return std::nullopt;
                } else if (open.size() == 3 && inRecords && key == "actions") {
                    if (std::exchange(recordHasActions, true)) return std::nullopt;
                    if (p < end && *p == '[') {
                        const char* listEnd = readGameActions(p, end, maxDepth - int(open.size()), actions.back());
                        if (!listEnd) return std::nullopt;
                        text.append(copied, p).append("[]");
                        copied = p = listEnd;
                    }
                }
                continue;
            }
            case '{':
                open.push_back('{');
                if (int(open.size()) > maxDepth) return std::nullopt;
                expectKey = true;
                if (inRecords && open.size() == 3) {
                    actions.emplace_back();
                    recordHasActions = false;
                }
                break;
            case '[':
                open.push_back('[');
                if (int(open.size()) > maxDepth) return std::nullopt;
                if (open.size() == 2 && open[0] == '{' && rootKey == "records") inRecords = true;
                break;
            case '}':
            case ']':
                if (open.empty()) return std::nullopt;
                open.pop_back();
                if (open.size() < 2) inRecords = false;
                expectKey = false;
                break;
            case ',': expectKey = !open.empty() && open.back() == '{'; break;
            default: break;
        }
        ++p;
    }
    text.append(copied, end);
    return text;
}

void writeGameActions(const std::vector<GameAction>& actions, std::string& out) {
    char number[24];
    auto put = [&](std::string_view key, std::int64_t v) {
        out.append(key);
        const auto r = std::to_chars(number, number + sizeof number, v);
        out.append(number, r.ptr);
    };
    out.reserve(out.size() + actions.size() * 48);
    out.push_back('[');
    for (const GameAction& a : actions) {
        if (&a != actions.data()) out.push_back(',');
        put("{\"s\":", a.s);
        put(",\"x\":", a.x);
        put(",\"y\":", a.y);
        put(",\"a\":", a.a);
        put(",\"t\":", a.t);
        if (a.st) out.append(",\"st\":").append(a.st->dump());
        out.push_back('}');
    }
    out.push_back(']');
}

}  // namespace zelvar::server
