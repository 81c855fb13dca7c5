#pragma once
// Reads frames from the bytes of a box file. Framing (length and checksum) and content (key and
// value) are checked separately: a framing failure is where the readable part of the file ends,
// a content failure behind a correct checksum means the box cannot be opened.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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
    // Goes on reading at `offset` (a frame that FrameScanner found), as if never stopped.
    void resumeAt(std::uint64_t offset) {
        _pos = offset;
        _stop = FrameStop::none;
    }

private:
    const char* _data;
    std::size_t _size;
    std::uint32_t _seed;
    std::uint64_t _pos = 0;
    FrameStop _stop = FrameStop::none;
};

// Looks past damage for the next frame that is whole and sound: at some offset q, a length L
// with 8 <= L <= what is left, a key of a known kind that fits in the frame, and bytes
// q .. q+L-5 whose checksum under the seed is the one stored at q+L-4. With the seed of a
// key, a false match at a position is about 2^-32 likely.
//
// The cost is bounded whatever the bytes: the first search builds the running CRC-32 of every
// byte from where it starts to the end of the file (one table step a byte, 4 bytes of memory a
// byte), and then the checksum of any span comes from two of those values and a shift by the
// span's length (zlib's crc32_combine, a few hundred operations however long the frame), so a
// position costs the same whether its length field says 10 bytes or 10 megabytes. A file
// written under another key, where no position matches, costs one pass and at most one such
// check per byte; positions whose length or key cannot be a frame's cost a few comparisons.
class FrameScanner {
public:
    FrameScanner(const char* data, std::size_t size, std::uint32_t seed) : _data(data), _size(size), _seed(seed) {}

    // The first sound frame at an offset in [from, size), or nullopt. Successive calls must
    // not go back before the `from` of the first call.
    std::optional<FrameSpan> find(std::uint64_t from);
    // Positions whose length and key could be a frame's and whose checksum was computed.
    std::uint64_t checksumsComputed() const { return _checked; }

private:
    // The checksum under the seed of bytes [from, to), from the running values.
    std::uint32_t spanChecksum(std::uint64_t from, std::uint64_t to) const;

    const char* _data;
    std::size_t _size;
    std::uint32_t _seed;
    std::uint64_t _base = 0;              // where the running values start
    std::vector<std::uint32_t> _running;  // _running[i]: CRC-32 (seed 0) of bytes [_base, _base + i)
    bool _built = false;
    std::uint64_t _checked = 0;
};

struct DecodedFrame {
    BoxKey key;
    std::optional<Value> value;  // nullopt: a deletion
};

// Decodes the key and value of a sound frame. Throws StoreError (or the error of a record
// check) when the content cannot be decoded.
DecodedFrame decodeFrame(const FrameSpan& frame, const TypeRegistry& registry, const BoxCipher* cipher);

}  // namespace zelvar
