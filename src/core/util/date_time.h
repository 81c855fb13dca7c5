#pragma once
// A point in time with microsecond resolution and a UTC flag. A local value is shown in the
// machine's time zone, a UTC value in UTC; two values are equal when they name the same
// instant and have the same flag. The store keeps milliseconds; JSON keeps microseconds.
#include <QString>
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

using Duration = std::chrono::microseconds;

class DateTime {
public:
    struct Fields {
        int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
        int millisecond = 0, microsecond = 0;
    };

    DateTime() = default;  // 1970-01-01T00:00:00Z shown as local time
    static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc = false) { return DateTime(us, isUtc); }
    static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc = false) { return DateTime(ms * 1000, isUtc); }
    // Builds a value from calendar fields read in local time (or UTC).
    static DateTime local(const Fields& f);
    static DateTime utc(const Fields& f);
    // ISO 8601: "YYYY-MM-DD", optionally "THH:MM[:SS[.fraction]]" (a blank also separates),
    // optionally "Z" or "+HH:MM"/"-HH:MM". Without a zone the text is local time; with one,
    // the value is UTC. Throws FormatError on anything else.
    static DateTime parse(std::string_view text);
    static std::optional<DateTime> tryParse(std::string_view text);
    // Whether tryParse reads the text, without the conversion from local time (which reads the
    // system's time zone).
    static bool isWellFormed(std::string_view text);
    static DateTime parse(const QString& text) { return parse(std::string_view(text.toStdString())); }

    std::int64_t microsecondsSinceEpoch() const { return _us; }
    std::int64_t millisecondsSinceEpoch() const;  // rounded towards minus infinity
    bool isUtc() const { return _utc; }
    DateTime toUtc() const { return DateTime(_us, true); }
    DateTime toLocal() const { return DateTime(_us, false); }
    Fields fields() const;

    // YYYY-MM-DDTHH:MM:SS.mmm, then three digits of microseconds when they are not zero,
    // then "Z" for a UTC value.
    std::string toIso8601() const;
    // "YYYYMMDD" + `separator` + "HHMMSS", for names of files kept aside (in this value's zone).
    QString toFileStamp(QChar separator) const;
    QString toIso8601String() const { return QString::fromStdString(toIso8601()); }

    DateTime operator+(Duration d) const { return DateTime(_us + d.count(), _utc); }
    DateTime operator-(Duration d) const { return DateTime(_us - d.count(), _utc); }
    Duration operator-(const DateTime& o) const { return Duration(_us - o._us); }
    bool isBefore(const DateTime& o) const { return _us < o._us; }
    bool isAfter(const DateTime& o) const { return _us > o._us; }
    bool operator==(const DateTime& o) const = default;
    // Orders by instant only.
    std::strong_ordering compareInstant(const DateTime& o) const { return _us <=> o._us; }

private:
    DateTime(std::int64_t us, bool utc) : _us(us), _utc(utc) {}
    std::int64_t _us = 0;
    bool _utc = false;
};

}  // namespace zelvar
