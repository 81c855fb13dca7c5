// libFuzzer target for everything that reads bytes from a box file: frame framing (lengths and
// checksums), frame content (keys, encrypted values), typed values and the record codecs.
// The first input byte picks what the rest is fed to. Every input must end either in a result
// or in a clean exception; a crash, a sanitizer report or a hang is a bug.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "store/box_cipher.h"
#include "store/box_index.h"
#include "store/frame_reader.h"
#include "store/record_codecs.h"
#include "store/type_registry.h"
#include "store/value_codec.h"

namespace {

using namespace zelvar;

const TypeRegistry& registry() {
    static const TypeRegistry r = [] {
        TypeRegistry reg;
        registerRecordCodecs(reg);
        return reg;
    }();
    return r;
}

const BoxCipher& cipher() {
    static const BoxCipher c(QByteArray(32, '\x5a'));
    return c;
}

// Wraps `body` (key and value) into a frame with a correct length and checksum, so that the
// content decoders are reached without the fuzzer having to find checksums.
QByteArray frameAround(const char* body, std::size_t size, std::uint32_t seed) {
    QByteArray f;
    const auto length = static_cast<std::uint32_t>(size + 8);
    for (int i = 0; i < 4; ++i) f.append(static_cast<char>((length >> (8 * i)) & 0xFF));
    f.append(body, static_cast<qsizetype>(size));
    const std::uint32_t crc = crc32(seed, f.constData(), static_cast<std::size_t>(f.size()));
    for (int i = 0; i < 4; ++i) f.append(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return f;
}

// Splits the input into frames: each chunk starts with one byte giving its body size.
QByteArray framesFrom(const char* data, std::size_t size, std::uint32_t seed) {
    QByteArray file;
    std::size_t p = 0;
    while (p < size) {
        // The size byte is consumed before what is left is counted: in one expression the order
        // of the two is up to the compiler, and the other order reads one byte past the input.
        const std::size_t declared = static_cast<unsigned char>(data[p++]);
        const std::size_t n = std::min<std::size_t>(declared, size - p);
        file += frameAround(data + p, n, seed);
        p += n;
    }
    return file;
}

void run(std::uint8_t mode, const char* data, std::size_t size) {
    switch (mode % 5) {
    case 0:  // a raw box file, without and with a key
        loadFrames(data, size, registry(), nullptr);
        loadFrames(data, size, registry(), &cipher());
        break;
    case 1: {  // a file of sound frames with arbitrary content
        const QByteArray file = framesFrom(data, size, 0);
        loadFrames(file.constData(), static_cast<std::size_t>(file.size()), registry(), nullptr);
        break;
    }
    case 2: {  // the same in an encrypted box
        const QByteArray file = framesFrom(data, size, cipher().keyChecksum());
        loadFrames(file.constData(), static_cast<std::size_t>(file.size()), registry(), &cipher());
        break;
    }
    case 3: {  // one typed value
        ValueReader r(data, size, registry());
        r.readValue();
        break;
    }
    case 4: {  // one frame's content
        const QByteArray f = frameAround(data, size, 0);
        decodeFrame(FrameSpan{0, static_cast<std::uint32_t>(f.size()), f.constData()}, registry(), nullptr);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    try {
        run(data[0], reinterpret_cast<const char*>(data + 1), size - 1);
    } catch (const std::exception&) {
        // A clean refusal.
    }
    return 0;
}
