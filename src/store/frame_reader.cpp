#include "store/frame_reader.h"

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
