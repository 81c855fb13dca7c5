#pragma once
// Thin wrappers over OpenSSL's libcrypto. Nothing here is hand-written cryptography.
#include <QByteArray>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zelvar::crypto {

// Bytes from the operating system's secure random source; aborts if it fails.
QByteArray randomBytes(int count);

QByteArray sha256(const QByteArray& data);

// SHA-256 of data given in parts, without gathering them first.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, std::size_t size);
    void add(std::string_view data) { add(data.data(), data.size()); }
    void add(const QByteArray& data) { add(data.constData(), std::size_t(data.size())); }
    // The 32 bytes of the digest; nothing may be added after.
    QByteArray finish();

private:
    void* _ctx;  // EVP_MD_CTX
};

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
