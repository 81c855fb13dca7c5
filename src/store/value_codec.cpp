/*
 * Turns values into tagged bytes and back. writeValue picks a tag by kind and appends the payload,
 * and readValueOfTag switches on that tag to rebuild the value, so the two switches have to agree
 * on each payload's layout. Records go through the codec registered for their type, which gets the
 * same writer or reader and may call back into it for nested values. Reading moves one position
 * forward, so the parts of a payload must be read in the order they were written. Failures are
 * thrown as StoreError.
 */
#include "store/value_codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <QRegularExpression>

#include "store/box_format.h"
#include "store/store_error.h"
#include "store/type_registry.h"

namespace zelvar {
namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Reversing the bytes is its own inverse, so writeDouble uses this to go from host order to
// little-endian. On a little-endian host the value passes through unchanged.
template <typename T>
T fromLittleEndian(T v) {
    if constexpr (std::endian::native == std::endian::big) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        std::memcpy(&v, b, sizeof(T));
    }
    return v;
}

// Dates beyond +-100,000,000 days from the epoch are not dates.
constexpr std::int64_t kMaxDateMilliseconds = 8'640'000'000'000'000;

// Holds one nesting level of a reader for as long as it is in scope, also when an exception
// unwinds it. With kMaxDepth at 64, the 64th level is accepted and the 65th throws.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : _depth(depth) {
        if (++_depth > ValueReader::kMaxDepth) {
            // A constructor that throws gets no destructor call, so the count is taken back here.
            --_depth;
            throw StoreError(QStringLiteral("Value nested too deeply."));
        }
    }
    ~DepthGuard() { --_depth; }

private:
    int& _depth;
};

[[noreturn]] void unknownTag(int tag) {
    throw StoreError(QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(tag));
}

}  // namespace

// ---- writing ----

void ValueWriter::writeUint32(std::uint32_t v) {
    char b[4];
    boxformat::writeLe32(b, v);
    _out.append(b, 4);
}

void ValueWriter::writeDouble(double v) {
    v = fromLittleEndian(v);
    _out.append(reinterpret_cast<const char*>(&v), 8);
}

void ValueWriter::writeLengthPrefixedUtf8(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    writeUint32(static_cast<std::uint32_t>(utf8.size()));
    _out.append(utf8);
}

// An integer's payload is a double, so values up to 2^53 in magnitude come back exactly; the tag
// alone tells 1 from 1.0.
void ValueWriter::writeInt(std::int64_t v) {
    writeByte(boxformat::tag::integer);
    writeDouble(static_cast<double>(v));
}

void ValueWriter::writeReal(double v) {
    writeByte(boxformat::tag::real);
    writeDouble(v);
}

void ValueWriter::writeBool(bool v) {
    writeByte(boxformat::tag::boolean);
    writeByte(v ? 1 : 0);
}

void ValueWriter::writeString(const QString& v) {
    writeByte(boxformat::tag::string);
    writeLengthPrefixedUtf8(v);
}

void ValueWriter::writeDateTime(const DateTime& v) {
    writeByte(boxformat::tag::dateTime);
    writeDouble(static_cast<double>(v.millisecondsSinceEpoch()));
    writeByte(v.isUtc() ? 1 : 0);
}

void ValueWriter::unknownType(const std::type_info& type) const {
    throw StoreError(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                         .arg(demangledTypeName(type)));
}

void ValueWriter::writeRecord(const RecordRef& r) {
    // A default RecordRef has neither type nor data; it is refused before the type is dereferenced
    // and before a byte is appended.
    if (!r.type || !r.data) throw StoreError(QStringLiteral("Cannot write an empty record."));
    const auto [typeId, codec] = _registry.byType(*r.type);
    if (!codec) unknownType(*r.type);
    writeRecordWith(typeId, *codec, r.data.get());
}

// The tag fits a byte because registered type numbers end at 223: type 5 gets tag 37 and type 223
// gets 255.
void ValueWriter::writeRecordWith(int typeId, const RecordCodec& codec, const void* record) {
    writeByte(static_cast<std::uint8_t>(boxformat::tag::recordBase + typeId));
    codec.write(*this, record);
}

void ValueWriter::writeValue(const Value& v) {
    using K = Value::Kind;
    namespace tag = boxformat::tag;
    switch (v.kind()) {
    case K::null: writeNull(); return;
    case K::integer: writeInt(v.as<std::int64_t>()); return;
    case K::real: writeReal(v.as<double>()); return;
    case K::boolean: writeBool(v.as<bool>()); return;
    case K::string: writeString(v.as<QString>()); return;
    case K::bytes: {
        const auto& b = v.as<QByteArray>();
        writeByte(tag::byteList);
        writeUint32(static_cast<std::uint32_t>(b.size()));
        _out.append(b);
        return;
    }
    // Elements of the typed lists carry no tag of their own. Three integers take 1 tag byte, 4
    // count bytes and 3 * 8 payload bytes, 29 in all.
    case K::intList: {
        const auto& l = v.as<std::vector<std::int64_t>>();
        writeByte(tag::intList);
        writeUint32(static_cast<std::uint32_t>(l.size()));
        for (auto i : l) writeDouble(static_cast<double>(i));
        return;
    }
    case K::realList: {
        const auto& l = v.as<std::vector<double>>();
        writeByte(tag::realList);
        writeUint32(static_cast<std::uint32_t>(l.size()));
        for (auto d : l) writeDouble(d);
        return;
    }
    case K::boolList: {
        const auto& l = v.as<std::vector<bool>>();
        writeByte(tag::boolList);
        writeUint32(static_cast<std::uint32_t>(l.size()));
        for (bool b : l) writeByte(b ? 1 : 0);
        return;
    }
    case K::stringList: {
        const auto& l = v.as<QStringList>();
        writeByte(tag::stringList);
        writeUint32(static_cast<std::uint32_t>(l.size()));
        for (const auto& s : l) writeLengthPrefixedUtf8(s);
        return;
    }
    case K::list: {
        const auto& l = v.as<ValueList>();
        writeByte(tag::list);
        writeUint32(static_cast<std::uint32_t>(l.size()));
        for (const auto& e : l) writeValue(e);
        return;
    }
    case K::map: {
        const auto& m = v.as<ValueMap>();
        writeByte(tag::map);
        writeUint32(static_cast<std::uint32_t>(m.size()));
        for (const auto& [key, value] : m) {
            writeValue(key);
            writeValue(value);
        }
        return;
    }
    case K::dateTime: writeDateTime(v.as<DateTime>()); return;
    case K::bigInt: {
        const QByteArray digits = v.as<BigIntText>().digits.toLatin1();
        // The length goes into one byte and counts a minus sign too. Checking before the tag is
        // written keeps a half-written value out of the output.
        if (digits.size() > 255) throw StoreError(QStringLiteral("A big integer of more than 255 digits cannot be written."));
        writeByte(tag::bigInt);
        writeByte(static_cast<std::uint8_t>(digits.size()));
        _out.append(digits);
        return;
    }
    case K::record: writeRecord(v.as<RecordRef>()); return;
    }
}

// ---- reading ----

void ValueReader::notEnoughBytes() { throw StoreError(QStringLiteral("Not enough bytes available.")); }

void ValueReader::outOfRange(double d) { throw StoreError(QStringLiteral("Stored integer %1 is out of range.").arg(d)); }

QString ValueReader::readUtf8(std::size_t byteCount) {
    need(byteCount);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(_p), static_cast<qsizetype>(byteCount));
    _p += byteCount;
    return s;
}

// Both forms hold the milliseconds as a double; without the flag byte the time is taken as not
// UTC. The limits themselves are accepted, one millisecond beyond them throws.
DateTime ValueReader::readDateTimePayload(bool withUtcFlag) {
    const std::int64_t ms = readIntPayload();
    const bool utc = withUtcFlag ? readByte() != 0 : false;
    if (ms < -kMaxDateMilliseconds || ms > kMaxDateMilliseconds)
        throw StoreError(QStringLiteral("Stored date-time %1 is out of range.").arg(ms));
    return DateTime::fromMillisecondsSinceEpoch(ms, utc);
}

Value ValueReader::readValue() { return readValueOfTag(readByte()); }

// For callers that have already consumed the tag byte. Counts come from the stored bytes, so each
// list or map checks that its smallest possible payload is present before it allocates; a count of
// 0 gives an empty one.
Value ValueReader::readValueOfTag(std::uint8_t t) {
    namespace tag = boxformat::tag;
    switch (t) {
    case tag::null: return Value();
    case tag::integer: return Value(readIntPayload());
    case tag::real: return Value(readDouble());
    case tag::boolean: return Value(readByte() != 0);
    case tag::string: return Value(readUtf8(readUint32()));
    case tag::byteList: {
        const std::uint32_t n = readUint32();
        need(n);
        QByteArray b(reinterpret_cast<const char*>(_p), static_cast<qsizetype>(n));
        _p += n;
        return Value(std::move(b));
    }
    case tag::intList: {
        const std::uint32_t n = readUint32();
        // Widening first matters: in 32 bits a count of 536870912 times 8 would wrap to 0 and pass
        // the check.
        need(std::size_t(n) * 8);
        std::vector<std::int64_t> l(n);
        for (auto& e : l) e = readIntPayload();
        return Value(std::move(l));
    }
    case tag::realList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 8);
        std::vector<double> l(n);
        for (auto& e : l) e = readDouble();
        return Value(std::move(l));
    }
    case tag::boolList: {
        const std::uint32_t n = readUint32();
        need(n);
        std::vector<bool> l(n);
        for (std::uint32_t i = 0; i < n; ++i) l[i] = readByte() != 0;
        return Value(std::move(l));
    }
    case tag::stringList: {
        const std::uint32_t n = readUint32();
        // Each string brings at least its 4-byte length, even an empty one.
        need(std::size_t(n) * 4);
        QStringList l;
        l.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) l.append(readUtf8(readUint32()));
        return Value(std::move(l));
    }
    case tag::list: {
        const DepthGuard guard(_depth);
        const std::uint32_t n = readUint32();
        need(n);  // every element takes at least its tag byte
        ValueList l;
        l.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) l.push_back(readValue());
        return Value(std::move(l));
    }
    case tag::map: {
        const DepthGuard guard(_depth);
        const std::uint32_t n = readUint32();
        // An entry is at least two tag bytes, one for the key and one for the value.
        need(std::size_t(n) * 2);
        ValueMap m;
        m.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Separate statements fix the order, key before value; as arguments of one call the
            // two reads could run in either order.
            Value key = readValue();
            Value value = readValue();
            m.emplace_back(std::move(key), std::move(value));
        }
        return Value(std::move(m));
    }
    case tag::reserved: throw StoreError(QStringLiteral("Cannot read typeId 12: lists of box references are not supported."));
    case tag::dateTimeNoZone: return Value(readDateTimePayload(false));
    case tag::bigInt: {
        const std::uint8_t n = readByte();
        const QString digits = readUtf8(n);
        static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
        // An empty text or a lone minus sign fails, as at least one digit is required.
        if (!pattern.match(digits).hasMatch()) throw StoreError(QStringLiteral("Invalid big integer \"%1\".").arg(digits));
        return Value(BigIntText{digits});
    }
    case tag::dateTime: return Value(readDateTimePayload(true));
    default: break;
    }
    // Tags below the record base that have no case above are unknown. From the base up, the offset
    // is the type number: tag 37 looks up type 5.
    if (t < tag::recordBase) unknownTag(t);
    const RecordCodec* codec = _registry.byTypeId(t - tag::recordBase);
    if (!codec) unknownTag(t);
    // A codec may read nested values through this reader, so records count as levels too: a record
    // inside an outermost list is at level 2.
    const DepthGuard guard(_depth);
    return codec->read(*this);
}

}  // namespace zelvar
