// Typed values: every tag written and read back, the reading rules of the odd tags, and the
// failures a damaged or hostile value must produce instead of a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/records/user_settings.h"
#include "store/record_codecs.h"
#include "store/store_error.h"
#include "store/type_registry.h"
#include "store/value_codec.h"
#include "store_test_support.h"

namespace zelvar {
namespace {

using testing::fromHex;

// Built on the first call and then shared by the tests, so a test that registers codecs of its own
// has to use a separate registry, as RegistrationRules does.
TypeRegistry& registry() {
    static TypeRegistry r = [] {
        TypeRegistry reg;
        registerRecordCodecs(reg);
        return reg;
    }();
    return r;
}

// The registry is a parameter so that a test can write against one that lacks the codecs; the
// default has them.
QByteArray encode(const Value& v, const TypeRegistry& reg = registry()) {
    QByteArray out;
    ValueWriter(out, reg).writeValue(v);
    return out;
}

// Reads a single value and does not itself check that the input was used up.
Value decode(const QByteArray& bytes) {
    ValueReader r(bytes.constData(), static_cast<std::size_t>(bytes.size()), registry());
    return r.readValue();
}

// The placeholder returned on success matches no expected message, so input that decodes by
// mistake fails the comparison. An exception other than StoreError passes through and fails the
// test.
QString decodeError(const QByteArray& bytes) {
    try {
        decode(bytes);
    } catch (const StoreError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Copies the double in the machine's own byte order, which has to be little-endian to agree with
// the bytes expected for 1024 below.
QByteArray f64(double d) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &d, 8);
    return b;
}

TEST(ValueCodec, EveryKindRoundTripsUnderItsTag) {
    const DateTime utc = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'000, true);
    const DateTime local = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'456'000, false);
    struct Case {
        const char* name;
        Value value;
        std::uint8_t tag;
    };
    // Both times are whole milliseconds, because the format drops anything finer and the
    // comparison after the round trip would fail. They share tag 18, so only the stored zone flag
    // keeps them apart.
    const std::vector<Case> cases = {
        {"null", Value(), 0},
        {"integer", Value(42), 1},
        {"negative integer", Value(-7), 1},
        {"real", Value(1.5), 2},
        {"boolean", Value(true), 3},
        {"string", Value(QStringLiteral("héllo 战线")), 4},
        {"empty string", Value(QString()), 4},
        {"bytes", Value(QByteArray("\x00\x01\xff", 3)), 5},
        {"integer list", Value(std::vector<std::int64_t>{1, -2, 3}), 6},
        {"real list", Value(std::vector<double>{0.5, -1.25}), 7},
        {"boolean list", Value(std::vector<bool>{true, false, true}), 8},
        {"string list", Value(QStringList{QStringLiteral("a"), QStringLiteral("ü")}), 9},
        {"mixed list", Value(ValueList{Value(1), Value(), Value(QStringLiteral("x")), Value(ValueList{Value(2.5)})}), 10},
        {"map", Value(ValueMap{{Value(QStringLiteral("operationMode")), Value(1)}, {Value(7), Value(true)}}), 11},
        {"utc date-time", Value(utc), 18},
        {"local date-time", Value(local), 18},
        {"big integer", Value(BigIntText{QStringLiteral("-123456789012345678901234567890")}), 17},
        {"record", Value::record(UserSettings{.languageCode = QStringLiteral("zh")}), 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = encode(c.value);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), c.tag);
        EXPECT_EQ(decode(bytes), c.value);
    }
}

TEST(ValueCodec, ExactBytesOfTheSimpleTags) {
    EXPECT_EQ(encode(Value(true)), fromHex("03 01"));
    // 1024 is 2^10, so its exponent field is 1023 + 10 = 0x409 and the double is
    // 0x4090000000000000, stored with the lowest byte first.
    EXPECT_EQ(encode(Value(1024)), fromHex("01 00 00 00 00 00 00 90 40"));
    EXPECT_EQ(encode(Value(QStringLiteral("ab"))), fromHex("04 02000000 6162"));
    EXPECT_EQ(encode(Value(std::vector<bool>{true, false})), fromHex("08 02000000 01 00"));
    // Milliseconds are floored: -1.5 ms is stored as -2 ms.
    const DateTime before = DateTime::fromMicrosecondsSinceEpoch(-1500, true);
    // Truncation toward zero would give -1 here, so a time before the epoch is what tells the two
    // roundings apart. The last byte is the UTC flag.
    EXPECT_EQ(encode(Value(before)), fromHex("12") + f64(-2.0) + fromHex("01"));
}

TEST(ValueCodec, IntegersAreDoublesTruncatedTowardZero) {
    // 2^53 + 1 is the first positive integer a double cannot hold; it rounds to 2^53, so large
    // integers come back changed.
    const std::int64_t big = (std::int64_t(1) << 53) + 1;
    EXPECT_EQ(decode(encode(Value(big))), Value(std::int64_t(1) << 53));
    EXPECT_EQ(decode(fromHex("01") + f64(3.9)), Value(3));
    EXPECT_EQ(decode(fromHex("01") + f64(-3.9)), Value(-3));
    EXPECT_EQ(decode(fromHex("06 02000000") + f64(2.5) + f64(-0.5)), Value(std::vector<std::int64_t>{2, 0}));
}

TEST(ValueCodec, IntegersOutsideTheRangeFailCleanly) {
    // The last value is 2^63, one more than the largest 64-bit integer. Converting such a double
    // to an integer is undefined in C++, so the range has to be checked before the cast.
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     1e300, 9223372036854775808.0}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(decodeError(fromHex("01") + f64(d)).contains(QStringLiteral("out of range")));
    }
    // The range is not symmetric: -2^63 is itself the smallest 64-bit integer and must still be
    // read.
    EXPECT_EQ(decode(fromHex("01") + f64(-9223372036854775808.0)), Value(std::numeric_limits<std::int64_t>::min()));
    // 1e17 would fit in 64 bits as a count of milliseconds, but as microseconds it is 1e20, past
    // the limit of about 9.2e18.
    EXPECT_TRUE(decodeError(fromHex("12") + f64(1e17) + fromHex("00")).contains(QStringLiteral("out of range")));
}

TEST(ValueCodec, OddTagsReadAsTheFormatSays) {
    EXPECT_EQ(decode(fromHex("03 07")), Value(true));  // any non-zero byte
    EXPECT_EQ(decode(fromHex("08 02000000 05 00")), Value(std::vector<bool>{true, false}));
    // Tag 16 carries no zone byte after the double and reads as local time, while tag 18 below
    // ends in a flag.
    const Value noZone = decode(fromHex("10") + f64(86'400'000.0));
    ASSERT_TRUE(noZone.is<DateTime>());
    EXPECT_FALSE(noZone.as<DateTime>().isUtc());
    EXPECT_EQ(noZone.as<DateTime>().millisecondsSinceEpoch(), 86'400'000);
    const Value utc = decode(fromHex("12") + f64(5.0) + fromHex("01"));
    EXPECT_TRUE(utc.as<DateTime>().isUtc());
    // The length of the digits is a single byte here, not four as for strings: 3, then the ASCII
    // text "-12". The next case holds "1x".
    EXPECT_EQ(decode(fromHex("11 03 2d3132")), Value(BigIntText{QStringLiteral("-12")}));
    EXPECT_TRUE(decodeError(fromHex("11 02 3178")).contains(QStringLiteral("Invalid big integer")));
}

TEST(ValueCodec, UnknownTagsAreRefusedWithTheirNumber) {
    for (int tag : {13, 14, 15, 19, 31, 32 + 50, 32 + 223, 255}) {
        SCOPED_TRACE(tag);
        // The input is the tag alone, so the tag must be refused before any payload is read, or
        // the error would be about missing bytes. The message gives the tag byte as stored, with
        // no 32 subtracted.
        EXPECT_EQ(decodeError(QByteArray(1, static_cast<char>(tag))),
                  QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(tag));
    }
    EXPECT_TRUE(decodeError(fromHex("0c 00000000")).contains(QStringLiteral("typeId 12")));
}

TEST(ValueCodec, ShortInputIsNotEnoughBytes) {
    // Each input ends before what its tag or length promises: the integer has 3 of its 8 bytes,
    // the string claims 5 bytes and has 2, and the tag 18 value lacks its zone byte. Lengths of
    // ffffffff must end in the same error, not in an attempt to allocate that much.
    const char* cases[] = {"",           "01 000000",  "04 05000000 6162", "05 ffffffff 00", "06 01000000 0000",
                           "0a ffffffff", "0b 01000000 00", "09 02000000 01000000 61", "12 0000000000000000",
                           "23 09 00 03"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(decodeError(fromHex(c)), QStringLiteral("Not enough bytes available."));
    }
}

TEST(ValueCodec, DeepNestingFailsInsteadOfExhaustingTheStack) {
    QByteArray bytes;
    // Each round opens a list of one element that holds the next list, and the null after the loop
    // fills the innermost. The input is therefore complete, and only the depth limit can reject
    // it.
    for (int i = 0; i < 100000; ++i) bytes += fromHex("0a 01000000");
    bytes += fromHex("00");
    EXPECT_EQ(decodeError(bytes), QStringLiteral("Value nested too deeply."));
}

TEST(ValueCodec, RegistrationRules) {
    TypeRegistry reg;
    const auto codec = recordCodecs()[1].second;
    try {
        // Ids end at 223 because a record's tag is 32 plus its id: 32 + 223 = 255 is the most a
        // byte holds. FAIL() is reached only if nothing was thrown.
        reg.registerCodec(224, codec);
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TypeId 224 not allowed."));
    }
    EXPECT_THROW(reg.registerCodec(-1, codec), StoreError);
    reg.registerCodec(1, codec);
    try {
        // A different codec under the id just taken must be refused, not replace the first.
        reg.registerCodec(1, recordCodecs()[2].second);
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("There is already a TypeAdapter for typeId 1."));
    }
}

TEST(ValueCodec, WritingAnUnregisteredRecordNamesTheType) {
    const TypeRegistry empty;
    try {
        // Passes the empty registry explicitly, since the default one knows this record and would
        // write it.
        encode(Value::record(UserSettings{}), empty);
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot write, unknown type: zelvar::UserSettings. Did you forget to register an adapter?"));
    }
}

}  // namespace
}  // namespace zelvar
