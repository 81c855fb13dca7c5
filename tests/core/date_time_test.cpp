/*
 * Checks how points in time turn into text and back, how they round, and when two of them are
 * equal. A value carries a UTC flag beside its instant, and local texts depend on the process's
 * zone, so tests that compare such texts pin that zone first with a scoped guard.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/util/date_time.h"
#include "core/util/errors.h"

using namespace zelvar;

namespace {
// Pins the local zone so that local texts are predictable.
struct InZone {
    explicit InZone(const char* tz) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // _had keeps an unset TZ apart from an empty one.
        if (const char* old = std::getenv("TZ")) _old = old, _had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~InZone() {
        if (_had) setenv("TZ", _old.c_str(), 1);
        else unsetenv("TZ");
        // Without a second tzset the C library could go on using the pinned zone after the
        // variable is restored.
        tzset();
    }
    std::string _old;
    bool _had = false;
};
}  // namespace

TEST(DateTime, IsoTextShowsMicrosecondsOnlyWhenPresentAndZOnlyForUtc) {
    // Shanghai is eight hours ahead of UTC, so the local text of instant 0 reads 08:00.
    InZone zone("Asia/Shanghai");
    struct Case {
        DateTime value;
        const char* text;
    } cases[] = {
        {DateTime::utc({.year = 2024, .month = 3, .day = 5, .hour = 7, .minute = 8, .second = 9}),
         "2024-03-05T07:08:09.000Z"},
        {DateTime::utc({.year = 2024, .month = 3, .day = 5, .millisecond = 12, .microsecond = 345}),
         "2024-03-05T00:00:00.012345Z"},
        {DateTime::local({.year = 2024, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59, .millisecond = 999}),
         "2024-12-31T23:59:59.999"},
        {DateTime::fromMillisecondsSinceEpoch(0, true), "1970-01-01T00:00:00.000Z"},
        {DateTime::fromMillisecondsSinceEpoch(0, false), "1970-01-01T08:00:00.000"},
        {DateTime::fromMicrosecondsSinceEpoch(-1, true), "1969-12-31T23:59:59.999999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.toIso8601(), c.text);
}

TEST(DateTime, ParsesWhatItWritesAndZonedTexts) {
    InZone zone("Europe/Berlin");
    for (const char* text : {"2024-03-05T07:08:09.000Z", "2024-03-05T07:08:09.123456", "2023-07-01T00:00:00.000",
                             "1999-12-31T23:59:59.001Z"})
        EXPECT_EQ(DateTime::parse(std::string_view(text)).toIso8601(), text) << text;
    // The offset is applied, not kept: 10:00 at +02:00 becomes 08:00 UTC.
    const DateTime offset = DateTime::parse(std::string_view("2024-01-01T10:00:00+02:00"));
    EXPECT_TRUE(offset.isUtc());
    EXPECT_EQ(offset.toIso8601(), "2024-01-01T08:00:00.000Z");
    // A date alone means local midnight, hence no Z.
    EXPECT_EQ(DateTime::parse(std::string_view("2024-01-01")).toIso8601(), "2024-01-01T00:00:00.000");
    for (const char* bad : {"", "2024", "2024-13-01", "2024-01-01T", "2024-01-01T10:00:00x", "yesterday"}) {
        EXPECT_FALSE(DateTime::tryParse(std::string_view(bad))) << bad;
        EXPECT_THROW(DateTime::parse(std::string_view(bad)), FormatError) << bad;
    }
}

TEST(DateTime, MillisecondsRoundDownAndEqualityNeedsTheSameFlag) {
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(1999).millisecondsSinceEpoch(), 1);
    // Rounds towards the past: -1 µs gives -1 ms, where plain integer division would give 0.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1).millisecondsSinceEpoch(), -1);
    const auto a = DateTime::fromMillisecondsSinceEpoch(5, true);
    // toLocal keeps the instant and changes only the flag, yet that makes the values unequal.
    EXPECT_NE(a, a.toLocal());
    EXPECT_EQ(a, a.toLocal().toUtc());
    EXPECT_EQ((a + std::chrono::seconds(2)) - a, Duration(2000000));
}

TEST(DateTime, FileStampsSortByTime) {
    const DateTime t = DateTime::utc({.year = 2026, .month = 3, .day = 4, .hour = 5, .minute = 6, .second = 7});
    // Zero-padded fields from year down to second make text order match time order.
    EXPECT_EQ(t.toFileStamp(QLatin1Char('-')), QStringLiteral("20260304-050607"));
    EXPECT_EQ(t.toFileStamp(QLatin1Char('_')), QStringLiteral("20260304_050607"));
}
