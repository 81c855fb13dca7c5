#pragma once
// The encryption of an encrypted box: AES-256-CBC with PKCS#7 padding under the box key, a
// fresh vector for every frame, and the key checksum that seeds the frame checksums.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace zelvar {

class BoxCipher {
public:
    // Throws ArgumentError unless the key has 32 bytes.
    explicit BoxCipher(QByteArray key);

    // The plain CRC-32 of the SHA-256 digest of the key.
    std::uint32_t keyChecksum() const { return _keyChecksum; }
    // Appends the vector and the ciphertext of `plain` to `out`.
    void encrypt(const char* plain, std::size_t size, QByteArray& out) const;
    // `data` is vector + ciphertext. Throws StoreError "Invalid or corrupted pad block".
    QByteArray decrypt(const char* data, std::size_t size) const;

private:
    QByteArray _key;
    std::uint32_t _keyChecksum;
};

// CRC-32 as zlib computes it, started from `seed`.
std::uint32_t crc32(std::uint32_t seed, const char* data, std::size_t size);

}  // namespace zelvar
