#pragma once
// Thin wrappers over OpenSSL's libcrypto. Nothing here is hand-written cryptography.
#include <QByteArray>
#include <optional>

namespace zelvar::crypto {

// Bytes from the operating system's secure random source; aborts if it fails.
QByteArray randomBytes(int count);

QByteArray sha256(const QByteArray& data);

// AES-256-CBC with PKCS#7 padding. key: 32 bytes, iv: 16 bytes.
QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const char* data, qsizetype size);
inline QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& data) {
    return aes256CbcEncrypt(key, iv, data.constData(), data.size());
}
// nullopt when the ciphertext is not a whole number of blocks or its padding is wrong.
std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const char* data,
                                           qsizetype size);
inline std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv,
                                                  const QByteArray& data) {
    return aes256CbcDecrypt(key, iv, data.constData(), data.size());
}

// AES-256-GCM: returns nonce (12) + ciphertext + tag (16). Open returns nullopt when the
// key is wrong or anything was changed.
QByteArray aes256GcmSeal(const QByteArray& key, const QByteArray& plaintext, const QByteArray& aad = {});
std::optional<QByteArray> aes256GcmOpen(const QByteArray& key, const QByteArray& sealed, const QByteArray& aad = {});

}  // namespace zelvar::crypto
