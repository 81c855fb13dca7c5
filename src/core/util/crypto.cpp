/*
 * Reaches libcrypto through its EVP interface for random bytes, SHA-256 and AES-256 in CBC and GCM
 * mode. Failures while hashing, encrypting or drawing random bytes end the process, because there
 * is no valid result to return. The decrypting functions instead report unusable input as nullopt,
 * and abort only when no cipher context can be allocated.
 */
#include "core/util/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>

namespace zelvar::crypto {
namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
// The smart pointer frees the context on every return path, including the early nullopt returns of
// the decrypting functions.
CipherCtx newCtx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) std::abort();
    return ctx;
}
const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* u(char* p) { return reinterpret_cast<unsigned char*>(p); }
}  // namespace

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    // The buffer starts uninitialised, so it must not be returned unless it was filled. A count of
    // 0 gives an empty array without calling the library.
    if (count > 0 && RAND_bytes(u(out.data()), count) != 1) std::abort();  // no safe way on
    return out;
}

QByteArray sha256(const QByteArray& data) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), u(out.data()), &len, EVP_sha256(), nullptr) != 1)
        std::abort();
    return out;
}

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(_ctx), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(_ctx));
}

void Sha256::add(const char* data, std::size_t size) {
    // An empty part doesn't alter the digest, and its data pointer may be null, so the library
    // isn't called for it.
    if (size && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(_ctx), data, size) != 1) std::abort();
}

QByteArray Sha256::finish() {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    // Finalising uses up the context, which is not initialised again, so finish() may be called
    // only once per object.
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(_ctx), u(out.data()), &len) != 1) std::abort();
    return out;
}

QByteArray aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const char* data, qsizetype size) {
    auto ctx = newCtx();
    // Padding adds 1 to 16 bytes, a whole block when the size is already a multiple of 16, so 16
    // spare bytes are enough.
    QByteArray out(size + 16, Qt::Uninitialized);
    int n1 = 0, n2 = 0;
    if (key.size() != 32 || iv.size() != 16 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, u(key.constData()), u(iv.constData())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), u(out.data()), &n1, u(data), static_cast<int>(size)) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), u(out.data()) + n1, &n2) != 1)
        std::abort();
    // For 20 bytes of input the update writes one full block (n1 = 16) and the final call the
    // padded rest (n2 = 16), giving 32.
    out.resize(n1 + n2);
    return out;
}

std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const char* data,
                                           qsizetype size) {
    // Padding makes even an empty plaintext one block long, so an empty ciphertext can't be
    // genuine.
    if (key.size() != 32 || iv.size() != 16 || size <= 0 || size % 16 != 0) return std::nullopt;
    auto ctx = newCtx();
    QByteArray out(size + 16, Qt::Uninitialized);
    int n1 = 0, n2 = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, u(key.constData()), u(iv.constData())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), u(out.data()), &n1, u(data), static_cast<int>(size)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), u(out.data()) + n1, &n2) != 1)
        return std::nullopt;
    // Drops the padding: 32 bytes that hold a 20-byte plaintext give n1 = 16 and n2 = 4.
    out.resize(n1 + n2);
    return out;
}

QByteArray aes256GcmSeal(const QByteArray& key, const QByteArray& plaintext, const QByteArray& aad) {
    if (key.size() != 32) std::abort();
    // GCM must never see the same nonce twice under one key, so each call draws a new one and
    // stores it in front for aes256GcmOpen.
    const QByteArray nonce = randomBytes(12);
    auto ctx = newCtx();
    QByteArray out = nonce;
    // A 5-byte plaintext gives 33 bytes: nonce at 0 to 11, ciphertext at 12 to 16, tag at 17 to
    // 32.
    out.resize(12 + plaintext.size() + 16);
    int n = 0, fin = 0;
    // The order is fixed: `aad` goes in first, with a null output because it is authenticated but
    // not stored, then the plaintext, and the tag exists only after the final call. The caller
    // must give the same `aad` again to open the result.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key.constData()), u(nonce.constData())) != 1 ||
        (!aad.isEmpty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &n, u(aad.constData()), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(ctx.get(), u(out.data()) + 12, &n, u(plaintext.constData()),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), u(out.data()) + 12 + n, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, u(out.data()) + 12 + plaintext.size()) != 1)
        std::abort();
    return out;
}

std::optional<QByteArray> aes256GcmOpen(const QByteArray& key, const QByteArray& sealed, const QByteArray& aad) {
    // 28 is nonce plus tag; exactly 28 bytes is a sealed empty plaintext and passes.
    if (key.size() != 32 || sealed.size() < 28) return std::nullopt;
    const qsizetype len = sealed.size() - 28;
    auto ctx = newCtx();
    QByteArray out(len, Qt::Uninitialized);
    QByteArray tag = sealed.right(16);
    int n = 0, fin = 0;
    // The final call compares the tag, so the tag must be set before it. Until it succeeds `out`
    // holds unverified bytes, which is why no failure path returns them.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key.constData()), u(sealed.constData())) != 1 ||
        (!aad.isEmpty() &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &n, u(aad.constData()), static_cast<int>(aad.size())) != 1) ||
        EVP_DecryptUpdate(ctx.get(), u(out.data()), &n, u(sealed.constData()) + 12, static_cast<int>(len)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), u(out.data()) + n, &fin) != 1)
        return std::nullopt;
    return out;
}

}  // namespace zelvar::crypto
