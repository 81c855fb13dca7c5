/*
 * Turns a box key into a frame checksum seed and encrypts or decrypts single values under it. The
 * seed is derived once, at construction; after that the key never changes, so values can be
 * decrypted in any order, each carrying its own vector.
 */
#include "store/box_cipher.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "core/util/crypto.h"
#include "core/util/errors.h"
#include "store/box_format.h"
#include "store/store_error.h"

namespace zelvar {

std::uint32_t crc32(std::uint32_t seed, const char* data, std::size_t size) {
    uLong crc = seed;
    const auto* p = reinterpret_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib takes a uInt length, so a longer buffer goes in pieces, each continuing from the
        // previous checksum.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

BoxCipher::BoxCipher(QByteArray key) : _key(std::move(key)) {
    if (static_cast<std::size_t>(_key.size()) != boxformat::kKeySize)
        throw ArgumentError(QStringLiteral("The encryption key must have 32 bytes, not %1.").arg(_key.size()));
    const QByteArray digest = crypto::sha256(_key);
    _keyChecksum = crc32(0, digest.constData(), static_cast<std::size_t>(digest.size()));
}

void BoxCipher::encrypt(const char* plain, std::size_t size, QByteArray& out) const {
    const QByteArray iv = crypto::randomBytes(static_cast<int>(boxformat::kIvSize));
    // The vector goes first, where decrypt looks for it; 20 plain bytes add 16 + 32 = 48.
    out.append(iv);
    out.append(crypto::aes256CbcEncrypt(_key, iv, plain, static_cast<qsizetype>(size)));
}

QByteArray BoxCipher::decrypt(const char* data, std::size_t size) const {
    using namespace boxformat;
    // Padding guarantees at least one block: 32 or 48 bytes pass, 16 or 40 fail. Testing the
    // minimum first keeps the subtraction from wrapping.
    if (size < kIvSize + kBlockSize || (size - kIvSize) % kBlockSize != 0)
        throw StoreError(QStringLiteral("Invalid or corrupted pad block"));
    const QByteArray iv(data, static_cast<qsizetype>(kIvSize));
    auto plain = crypto::aes256CbcDecrypt(_key, iv, data + kIvSize, static_cast<qsizetype>(size - kIvSize));
    if (!plain) throw StoreError(QStringLiteral("Invalid or corrupted pad block"));
    return std::move(*plain);
}

}  // namespace zelvar
