#include "store/frame_reader.h"

#include <zlib.h>

#include <cstring>

#include "store/box_cipher.h"
#include "store/box_format.h"
#include "store/store_error.h"
#include "store/value_codec.h"

namespace zelvar {
namespace {

[[noreturn]] void notEnoughBytes() { throw StoreError(QStringLiteral("Not enough bytes available.")); }

}  // namespace

const char* toString(FrameStop stop) {
    switch (stop) {
    case FrameStop::none: return "not stopped";
    case FrameStop::endOfFile: return "end of file";
    case FrameStop::shortLength: return "fewer than 4 bytes left for a frame length";
    case FrameStop::badLength: return "frame length below 8";
    case FrameStop::truncated: return "frame runs past the end of the file";
    case FrameStop::badChecksum: return "checksum mismatch";
    }
    return "?";
}

std::optional<FrameSpan> FrameReader::next() {
    if (_stop != FrameStop::none) return std::nullopt;
    const std::uint64_t left = _size - _pos;
    if (left == 0) {
        _stop = FrameStop::endOfFile;
        return std::nullopt;
    }
    if (left < boxformat::kLengthSize) {
        _stop = FrameStop::shortLength;
        return std::nullopt;
    }
    const char* p = _data + _pos;
    const std::uint32_t length = boxformat::readLe32(p);
    if (length < boxformat::kMinFrameLength) {
        _stop = FrameStop::badLength;
        return std::nullopt;
    }
    if (length > left) {
        _stop = FrameStop::truncated;
        return std::nullopt;
    }
    const std::size_t covered = length - boxformat::kChecksumSize;
    if (crc32(_seed, p, covered) != boxformat::readLe32(p + covered)) {
        _stop = FrameStop::badChecksum;
        return std::nullopt;
    }
    const FrameSpan frame{_pos, length, p};
    _pos += length;
    return frame;
}

namespace {

// Every this many bytes the scanner keeps the running CRC-32; a value in between is the kept
// one carried over at most this many bytes less one.
constexpr std::uint64_t kCheckpointSpacing = 32;
// Spans up to this long are checked directly; longer ones through crc32_combine.
constexpr std::uint64_t kDirectChecksumLimit = 128;

}  // namespace

std::optional<FrameSpan> FrameScanner::find(std::uint64_t from) {
    using namespace boxformat;
    if (!_built) {
        // The running CRC-32 from `from` to the end of the file, kept at every checkpoint.
        _base = from;
        const std::uint64_t count = from < _size ? _size - from : 0;
        _running.resize(static_cast<std::size_t>(count / kCheckpointSpacing + 1));
        std::uint32_t crc = 0;
        _running[0] = 0;
        for (std::size_t i = 1; i < _running.size(); ++i) {
            crc = crc32(crc, _data + _base + (i - 1) * kCheckpointSpacing, kCheckpointSpacing);
            _running[i] = crc;
        }
        _built = true;
    }
    if (from < _base) from = _base;
    // The smallest frame with a key: length, a string key of no bytes (kind and count), checksum.
    constexpr std::uint64_t kSmallestKeyedFrame = kLengthSize + 2 + kChecksumSize;
    for (std::uint64_t q = from; q + kSmallestKeyedFrame <= _size; ++q) {
        const char* p = _data + q;
        const std::uint32_t length = readLe32(p);
        if (length < kSmallestKeyedFrame || length > _size - q) continue;
        const auto kind = static_cast<std::uint8_t>(p[kLengthSize]);
        if (kind == kIntKey) {
            if (length < kLengthSize + 5 + kChecksumSize) continue;
        } else if (kind == kStringKey) {
            if (length < kSmallestKeyedFrame + static_cast<std::uint8_t>(p[kLengthSize + 1])) continue;
        } else {
            continue;
        }
        ++_checked;
        const std::uint64_t covered = length - kChecksumSize;
        if (spanChecksum(q, q + covered) == readLe32(p + covered)) return FrameSpan{q, length, p};
    }
    return std::nullopt;
}

std::uint32_t FrameScanner::spanChecksum(std::uint64_t from, std::uint64_t to) const {
    const std::uint64_t length = to - from;
    if (length <= kDirectChecksumLimit) return crc32(_seed, _data + from, static_cast<std::size_t>(length));
    // runningAt(i): CRC-32 (seed 0) of bytes [_base, i). With R(x) that value, the checksum of
    // [from, to) under seed S is shift(S ^ R(from), to - from) ^ R(to), where shift multiplies
    // by x^(8n) modulo the CRC polynomial: what crc32_combine computes.
    const auto runningAt = [this](std::uint64_t i) {
        const std::uint64_t k = (i - _base) / kCheckpointSpacing;
        const std::uint64_t start = _base + k * kCheckpointSpacing;
        return crc32(_running[static_cast<std::size_t>(k)], _data + start, static_cast<std::size_t>(i - start));
    };
    return static_cast<std::uint32_t>(
        ::crc32_combine(_seed ^ runningAt(from), runningAt(to), static_cast<z_off_t>(length)));
}

DecodedFrame decodeFrame(const FrameSpan& frame, const TypeRegistry& registry, const BoxCipher* cipher) {
    const char* p = frame.data + boxformat::kLengthSize;
    const char* end = frame.data + frame.length - boxformat::kChecksumSize;
    if (p >= end) notEnoughBytes();
    const auto kind = static_cast<std::uint8_t>(*p++);
    std::optional<BoxKey> key;
    if (kind == boxformat::kIntKey) {
        if (end - p < 4) notEnoughBytes();
        key = BoxKey::integer(boxformat::readLe32(p));
        p += 4;
    } else if (kind == boxformat::kStringKey) {
        if (end - p < 1) notEnoughBytes();
        const auto n = static_cast<std::uint8_t>(*p++);
        if (end - p < n) notEnoughBytes();
        key = BoxKey::string(QString::fromUtf8(p, n));
        p += n;
    } else {
        throw StoreError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
    }
    if (p == end) return {std::move(*key), std::nullopt};
    const auto size = static_cast<std::size_t>(end - p);
    if (cipher) {
        const QByteArray plain = cipher->decrypt(p, size);
        ValueReader reader(plain.constData(), static_cast<std::size_t>(plain.size()), registry);
        return {std::move(*key), reader.readValue()};
    }
    ValueReader reader(p, size, registry);
    return {std::move(*key), reader.readValue()};
}

}  // namespace zelvar
