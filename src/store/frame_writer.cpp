/*
 * Builds frames at the end of a caller's buffer: a length, the key, the value for a put, and a
 * checksum. appendPut and appendDelete both end in append, which reserves the length, writes the
 * body behind it, then fills in the length and checksums what it has written. A cipher both
 * encrypts the value and supplies the checksum seed; without one the seed is 0.
 */
#include "store/frame_writer.h"

#include <cstring>
#include <limits>

#include "store/box_cipher.h"
#include "store/box_format.h"
#include "store/store_error.h"
#include "store/type_registry.h"
#include "store/value_codec.h"

namespace zelvar {
namespace {

// Far below the format's 4 GiB and within what the cipher takes in one call.
constexpr std::size_t kMaxFrameLength = std::numeric_limits<std::int32_t>::max() - 64;

void appendKey(QByteArray& out, const BoxKey& key) {
    if (key.isInt()) {
        char b[5];
        b[0] = static_cast<char>(boxformat::kIntKey);
        boxformat::writeLe32(b + 1, key.intValue());
        out.append(b, 5);
        return;
    }
    // The limit counts UTF-8 bytes, not characters, because the size is stored in one byte: 100
    // characters of three bytes make 300 and are refused.
    const QByteArray utf8 = key.text().toUtf8();
    if (static_cast<std::size_t>(utf8.size()) > boxformat::kMaxStringKeyBytes)
        throw StoreError(QStringLiteral("String keys may have at most 255 bytes of UTF-8; this one has %1.").arg(utf8.size()));
    out.append(static_cast<char>(boxformat::kStringKey));
    out.append(static_cast<char>(utf8.size()));
    out.append(utf8);
}

}  // namespace

FrameWriter::FrameWriter(const TypeRegistry& registry, const BoxCipher* cipher)
    : _registry(registry), _cipher(cipher), _seed(cipher ? cipher->keyChecksum() : 0) {}

std::uint32_t FrameWriter::appendPut(QByteArray& out, const BoxKey& key, const Value& value) const {
    return append(out, key, &value);
}

std::uint32_t FrameWriter::appendDelete(QByteArray& out, const BoxKey& key) const { return append(out, key, nullptr); }

std::uint32_t FrameWriter::append(QByteArray& out, const BoxKey& key, const Value* value) const {
    const qsizetype start = out.size();
    try {
        // The length is known only after the value is written, so zeros hold its place.
        out.append(boxformat::kLengthSize, '\0');
        appendKey(out, key);
        if (value) {
            if (_cipher) {
                // The cipher takes the value as one block, so it is built apart; the key stays
                // readable.
                QByteArray plain;
                ValueWriter(plain, _registry).writeValue(*value);
                _cipher->encrypt(plain.constData(), static_cast<std::size_t>(plain.size()), out);
            } else {
                ValueWriter(out, _registry).writeValue(*value);
            }
        }
        // The length counts itself and the checksum: deleting an integer key gives 4 + 5 + 4 = 13,
        // with the checksum taken over the first 9 bytes.
        const std::size_t length = static_cast<std::size_t>(out.size() - start) + boxformat::kChecksumSize;
        if (length > kMaxFrameLength) throw StoreError(QStringLiteral("A frame of %1 bytes is too large.").arg(length));
        boxformat::writeLe32(out.data() + start, static_cast<std::uint32_t>(length));
        const std::uint32_t crc = crc32(_seed, out.constData() + start, length - boxformat::kChecksumSize);
        char c[4];
        boxformat::writeLe32(c, crc);
        out.append(c, 4);
        return static_cast<std::uint32_t>(length);
    } catch (...) {
        // Frames already in the buffer before this call must survive a failure.
        out.truncate(start);
        throw;
    }
}

}  // namespace zelvar
