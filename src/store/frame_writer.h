#pragma once
// Builds frames: length, key, value (encrypted in an encrypted box), checksum.
#include <QByteArray>
#include <cstdint>

#include "store/box_key.h"
#include "store/value.h"

namespace zelvar {

class BoxCipher;
class TypeRegistry;

class FrameWriter {
public:
    // `cipher` is null for a box without a key.
    FrameWriter(const TypeRegistry& registry, const BoxCipher* cipher);

    // Appends one frame to `out` and returns its length. On failure (a key longer than 255
    // bytes, a value of an unregistered type, a frame over 2 GiB) `out` is left as it was.
    std::uint32_t appendPut(QByteArray& out, const BoxKey& key, const Value& value) const;
    std::uint32_t appendDelete(QByteArray& out, const BoxKey& key) const;

private:
    std::uint32_t append(QByteArray& out, const BoxKey& key, const Value* value) const;
    const TypeRegistry& _registry;
    const BoxCipher* _cipher;
    std::uint32_t _seed;
};

}  // namespace zelvar
