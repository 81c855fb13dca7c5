/*
 * Converts a microsecond count since 1970 to and from calendar fields and ISO 8601 text. UTC
 * values use the day arithmetic here, while local ones go through the C library and the system's
 * time zone. Reading text takes two stages: parseText checks the form and ranges, then tryParse
 * turns the fields into an instant; isWellFormed stops after the first stage, and parse turns a
 * failure into an exception.
 */
#include "core/util/date_time.h"

#include "core/util/errors.h"

#include <cstdio>
#include <ctime>

namespace zelvar {

// Zero padding keeps the width fixed: 2 January 2025, 03:04:05 with separator "_" gives
// "20250102_030405".
QString DateTime::toFileStamp(QChar separator) const {
    const Fields f = fields();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1").arg(f.year, 4, 10, QLatin1Char('0')) + two(f.month) + two(f.day) + separator +
           two(f.hour) + two(f.minute) + two(f.second);
}
namespace {

// C++ division rounds towards zero, which would put times before 1970 in the wrong second or day.
// One is taken off when there is a remainder and the signs differ: floorDiv(-1, 1000) is -1, and
// floorMod then gives 999.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here, and (153 * month + 2) / 5 is the number of days before it: April,
    // month 1, gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 shifts day 0 from 0000-03-01 to 1970-01-01.
    // For 1970-01-01, era 4 gives 584388 and doe is 135080, together 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days so that dividing by 365 gives the year. On an era's last day,
    // 146096, this is 145999 / 365 = 399; without the last term it would come to 400, one year too
    // many.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March-based year: January and February move back into the following calendar
    // year.
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

std::int64_t utcSeconds(const DateTime::Fields& f) {
    return daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) * 86400 +
           f.hour * 3600LL + f.minute * 60LL + f.second;
}

// Seconds since the epoch of a wall-clock time in the local zone.
std::int64_t localSeconds(const DateTime::Fields& f) {
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // Lets mktime work out whether daylight saving applies; 0 would declare standard time and
    // shift summer times.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace

DateTime DateTime::local(const Fields& f) {
    return DateTime(localSeconds(f) * 1000000 + f.millisecond * 1000LL + f.microsecond, false);
}

DateTime DateTime::utc(const Fields& f) {
    return DateTime(utcSeconds(f) * 1000000 + f.millisecond * 1000LL + f.microsecond, true);
}

std::int64_t DateTime::millisecondsSinceEpoch() const { return floorDiv(_us, 1000); }

DateTime::Fields DateTime::fields() const {
    // Both parts are floored so that the sub-second part is never negative: -1 microsecond becomes
    // second -1 with 999999 left, that is 23:59:59.999999 on 31 December 1969 in UTC.
    const std::int64_t secs = floorDiv(_us, 1000000);
    const std::int64_t sub = floorMod(_us, 1000000);
    Fields f;
    f.millisecond = static_cast<int>(sub / 1000);
    f.microsecond = static_cast<int>(sub % 1000);
    if (_utc) {
        civilFromDays(floorDiv(secs, 86400), f.year, f.month, f.day);
        const std::int64_t rest = floorMod(secs, 86400);
        f.hour = static_cast<int>(rest / 3600);
        f.minute = static_cast<int>(rest / 60 % 60);
        f.second = static_cast<int>(rest % 60);
        return f;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    f.year = tm.tm_year + 1900;
    f.month = tm.tm_mon + 1;
    f.day = tm.tm_mday;
    f.hour = tm.tm_hour;
    f.minute = tm.tm_min;
    f.second = tm.tm_sec;
    return f;
}

std::string DateTime::toIso8601() const {
    const Fields f = fields();
    char buf[64];
    int n;
    // Years outside 0 to 9999 get a sign and six digits, the form parseText expects after a sign:
    // -44 is written "-000044".
    if (f.year >= 0 && f.year <= 9999)
        n = std::snprintf(buf, sizeof buf, "%04d", f.year);
    else
        n = std::snprintf(buf, sizeof buf, "%c%06d", f.year < 0 ? '-' : '+', f.year < 0 ? -f.year : f.year);
    n += std::snprintf(buf + n, sizeof buf - n, "-%02d-%02dT%02d:%02d:%02d.%03d", f.month, f.day, f.hour, f.minute,
                       f.second, f.millisecond);
    // Follows the milliseconds directly, making one six-digit fraction: 5 ms and 7 microseconds
    // read ".005007".
    if (f.microsecond != 0) n += std::snprintf(buf + n, sizeof buf - n, "%03d", f.microsecond);
    std::string out(buf, static_cast<std::size_t>(n));
    if (_utc) out += 'Z';
    return out;
}

namespace {

// The calendar fields of an ISO 8601 text, and its zone when it names one.
struct ParsedText {
    DateTime::Fields fields;
    // Also set for a numeric offset. The fields then still hold the time as written, until
    // tryParse applies `offsetSeconds`.
    bool utc = false;
    std::int64_t offsetSeconds = 0;
};

std::optional<ParsedText> parseText(std::string_view s) {
    std::size_t i = 0;
    // Reads exactly `count` digits; on failure neither the position nor `out` changes.
    auto digits = [&](int count, int& out) {
        if (i + count > s.size()) return false;
        int v = 0;
        for (int k = 0; k < count; ++k) {
            const char c = s[i + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        i += count;
        return true;
    };
    // Moves on only when the character matches, so it serves for optional characters as well as
    // required ones.
    auto expect = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };

    ParsedText parsed;
    DateTime::Fields& f = parsed.fields;
    int sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        sign = s[i] == '-' ? -1 : 1;
        ++i;
        if (!digits(6, f.year)) return std::nullopt;
    } else if (!digits(4, f.year)) {
        return std::nullopt;
    }
    f.year *= sign;
    if (!expect('-') || !digits(2, f.month) || !expect('-') || !digits(2, f.day)) return std::nullopt;
    bool& utc = parsed.utc;
    std::int64_t& offsetSeconds = parsed.offsetSeconds;
    if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
        ++i;
        if (!digits(2, f.hour) || !expect(':') || !digits(2, f.minute)) return std::nullopt;
        if (expect(':')) {
            if (!digits(2, f.second)) return std::nullopt;
            if (expect('.') || expect(',')) {
                int micros = 0, count = 0;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                    // Digits after the sixth are read but dropped, not rounded: ".1234567" gives
                    // 123 ms and 456 microseconds.
                    if (count < 6) micros = micros * 10 + (s[i] - '0');
                    ++count;
                    ++i;
                }
                if (count == 0) return std::nullopt;
                // Scales a short fraction up to microseconds: ".5" is read as 5 and becomes
                // 500000, so 500 ms.
                for (int k = count; k < 6; ++k) micros *= 10;
                f.millisecond = micros / 1000;
                f.microsecond = micros % 1000;
            }
        }
        // A zone is looked for only after a time, so "2025-01-01Z" fails the end-of-text check
        // below.
        if (expect('Z') || expect('z')) {
            utc = true;
        } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            const int osign = s[i] == '-' ? -1 : 1;
            ++i;
            int oh = 0, om = 0;
            if (!digits(2, oh)) return std::nullopt;
            // The colon and the minutes are optional: "+09:00", "+0900" and "+09" all mean the
            // same offset.
            expect(':');
            if (i < s.size() && !digits(2, om)) return std::nullopt;
            utc = true;
            offsetSeconds = osign * (oh * 3600LL + om * 60LL);
        }
    }
    if (i != s.size()) return std::nullopt;
    // Day 31 passes for every month, and so does hour 24; the later conversion carries the excess
    // over. "2025-02-30" becomes 2 March, and 24:00 is midnight of the next day.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 24 || f.minute > 59 || f.second > 59)
        return std::nullopt;
    return parsed;
}

}  // namespace

bool DateTime::isWellFormed(std::string_view text) {
    return parseText(text).has_value();
}

std::optional<DateTime> DateTime::tryParse(std::string_view s) {
    const auto parsed = parseText(s);
    if (!parsed) return std::nullopt;
    if (parsed->utc) {
        const DateTime d = DateTime::utc(parsed->fields);
        // Local time is UTC plus the offset, so the offset is subtracted: 12:00+09:00 becomes
        // 03:00 UTC.
        return DateTime(d._us - parsed->offsetSeconds * 1000000, true);
    }
    return DateTime::local(parsed->fields);
}

DateTime DateTime::parse(std::string_view text) {
    if (auto d = tryParse(text)) return *d;
    throw FormatError(QStringLiteral("Invalid date format ") + QString::fromUtf8(text.data(), qsizetype(text.size())));
}

}  // namespace zelvar
