#pragma once
// Writing and reading typed values (tags and payloads in box_format.h). The writer appends to a
// byte array; the reader walks a byte range and never reads outside it.
#include <QByteArray>
#include <QString>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/util/date_time.h"
#include "store/box_format.h"
#include "store/value.h"

namespace zelvar {

class TypeRegistry;

class ValueWriter {
public:
    ValueWriter(QByteArray& out, const TypeRegistry& registry) : _out(out), _registry(registry) {}

    // Chooses the tag by the value's kind. Throws StoreError "Cannot write, unknown type: ..."
    // for a record type that is not registered.
    void writeValue(const Value& v);

    // Tagged values, for record codecs.
    void writeNull() { writeByte(0); }
    void writeInt(std::int64_t v);
    void writeReal(double v);
    void writeBool(bool v);
    void writeString(const QString& v);
    void writeDateTime(const DateTime& v);
    template <typename T>
    void writeOptionalString(const T& v) {
        if (v) writeString(*v);
        else writeNull();
    }
    template <typename T>
    void writeOptionalDateTime(const T& v) {
        if (v) writeDateTime(*v);
        else writeNull();
    }
    // A record of a registered type: tag 32 + t and its fields.
    void writeRecord(const RecordRef& r);
    template <typename T>
    void writeRecordOf(const T& record);

    // Raw parts.
    void writeByte(std::uint8_t b) { _out.append(static_cast<char>(b)); }
    void writeUint32(std::uint32_t v);
    void writeDouble(double v);
    void writeLengthPrefixedUtf8(const QString& s);
    void writeFieldCount(int n) { writeByte(static_cast<std::uint8_t>(n)); }
    void writeFieldNumber(int n) { writeByte(static_cast<std::uint8_t>(n)); }

    const TypeRegistry& registry() const { return _registry; }
    void writeRecordWith(int typeId, const class RecordCodec& codec, const void* record);

private:
    [[noreturn]] void unknownType(const std::type_info& type) const;
    QByteArray& _out;
    const TypeRegistry& _registry;
};

class ValueReader {
public:
    ValueReader(const char* data, std::size_t size, const TypeRegistry& registry)
        : _p(reinterpret_cast<const unsigned char*>(data)), _end(_p + size), _registry(registry) {}

    Value readValue();
    Value readValueOfTag(std::uint8_t tag);

    std::uint8_t readByte() {
        need(1);
        return *_p++;
    }
    std::uint32_t readUint32() {
        need(4);
        const std::uint32_t v = boxformat::readLe32(reinterpret_cast<const char*>(_p));
        _p += 4;
        return v;
    }
    double readDouble() {
        need(8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | _p[i];
        _p += 8;
        return std::bit_cast<double>(bits);
    }
    // An integer payload: a double truncated toward zero; NaN, infinities and values outside
    // the 64-bit range fail.
    std::int64_t readIntPayload() {
        const double t = std::trunc(readDouble());
        // The 64-bit range is [-2^63, 2^63); both bounds are exact doubles.
        if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) outOfRange(t);
        return static_cast<std::int64_t>(t);
    }
    QString readUtf8(std::size_t byteCount);

    std::size_t remaining() const { return static_cast<std::size_t>(_end - _p); }
    // A place to come back to, for a codec that tries a fast path first.
    const unsigned char* mark() const { return _p; }
    void rewind(const unsigned char* mark) { _p = mark; }
    const TypeRegistry& registry() const { return _registry; }

    // Nesting of lists, maps and records is limited so that a hostile file cannot exhaust the
    // stack.
    static constexpr int kMaxDepth = 64;

private:
    void need(std::size_t n) const {
        if (remaining() < n) notEnoughBytes();
    }
    [[noreturn]] static void notEnoughBytes();
    [[noreturn]] static void outOfRange(double d);
    DateTime readDateTimePayload(bool withUtcFlag);
    const unsigned char* _p;
    const unsigned char* _end;
    const TypeRegistry& _registry;
    int _depth = 0;
};

template <typename T>
void ValueWriter::writeRecordOf(const T& record) {
    writeRecord(RecordRef{&typeid(T), std::shared_ptr<const void>(std::shared_ptr<void>(), &record), nullptr});
}

}  // namespace zelvar
