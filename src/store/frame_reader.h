#pragma once
// Reads frames from the bytes of a box file. Framing (length and checksum) and content (key and
// value) are checked separately: a framing failure is where the readable part of the file ends,
// a content failure behind a correct checksum means the box cannot be opened.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "store/box_key.h"
#include "store/value.h"

namespace zelvar {

class BoxCipher;
class TypeRegistry;

// Why reading stopped.
enum class FrameStop {
    none,         // not stopped yet
    endOfFile,    // every byte was read
    shortLength,  // fewer than 4 bytes left
    badLength,    // a frame length below 8
    truncated,    // the frame runs past the end of the file
    badChecksum,  // the frame is complete but its checksum is wrong
};
const char* toString(FrameStop stop);

// A frame whose length and checksum are sound. `data` points at its first byte.
struct FrameSpan {
    std::uint64_t offset;
    std::uint32_t length;
    const char* data;
};

class FrameReader {
public:
    FrameReader(const char* data, std::size_t size, std::uint32_t seed) : _data(data), _size(size), _seed(seed) {}

    // The next sound frame, or nullopt once reading has stopped (stop() says why and
    // position() is where).
    std::optional<FrameSpan> next();
    std::uint64_t position() const { return _pos; }
    FrameStop stop() const { return _stop; }

private:
    const char* _data;
    std::size_t _size;
    std::uint32_t _seed;
    std::uint64_t _pos = 0;
    FrameStop _stop = FrameStop::none;
};

struct DecodedFrame {
    BoxKey key;
    std::optional<Value> value;  // nullopt: a deletion
};

// Decodes the key and value of a sound frame. Throws StoreError (or the error of a record
// check) when the content cannot be decoded.
DecodedFrame decodeFrame(const FrameSpan& frame, const TypeRegistry& registry, const BoxCipher* cipher);

}  // namespace zelvar
