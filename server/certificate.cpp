/*
 * Creates an EC key and a certificate signed with that same key, and writes both as PEM files. The
 * certificate is filled in step by step and signed last, since the signature covers all its
 * fields. OpenSSL objects that live through the whole process are held by unique_ptr aliases, so
 * an exception from fail() frees them on the way out. Nothing is written until both PEM texts
 * exist, and existing files are not overwritten.
 */
#include "certificate.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <stdexcept>

namespace zelvar::server {
namespace {

// Carries the OpenSSL free function as a template argument, so the deleter has no state and the
// unique_ptr stays as small as a raw pointer.
template <typename T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("certificate: ") + what);
}

// Adds one extension written in OpenSSL's configuration syntax. The certificate is given as both
// issuer and subject because it signs itself.
void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("extension");
    // X509_add_ext stores a copy, so the extension made here must still be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

QByteArray pem(const std::function<int(BIO*)>& write) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) fail("PEM encoding");
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which goes away with it, so the bytes are
    // copied into the result.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(n));
}

void writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // NewOnly makes opening fail when the file exists, so a file that appeared since the caller's
    // check is not overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail("cannot create the file");
    // The permissions are set before the first byte is written, so the key's content is not on
    // disk under wider ones.
    f.setPermissions(permissions);
    if (f.write(bytes) != bytes.size() || !f.flush()) fail("cannot write the file");
}

}  // namespace

bool ensureSelfSignedCertificate(const QString& certPath, const QString& keyPath) {
    const bool haveCert = QFileInfo::exists(certPath), haveKey = QFileInfo::exists(keyPath);
    if (haveCert && haveKey) return false;
    // One file alone cannot be completed: a new key would not fit the old certificate, nor the
    // reverse. The message names the missing file.
    if (haveCert != haveKey)
        throw std::runtime_error(("certificate: " + (haveCert ? keyPath : certPath) + " is missing").toStdString());

    PKey key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    Cert cert(X509_new());
    // The field counts from zero, so 2 means X.509 version 3, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) fail("random serial");
    // Clearing the top bit keeps the 16-byte number positive when read as a signed integer.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from one hour ago, so a client whose clock runs a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // 825 days, or 71,280,000 seconds, from now.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("zelvar-server (self-signed)"), -1, -1, 0);
    // The issuer is a copy of the subject, so the name's entries must be complete before this
    // line.
    X509_set_issuer_name(cert.get(), name);
    // A CA certificate for itself, so that a client can trust this one file as its extra root.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    // "hash" is computed from the certificate's public key, so the key must have been set before.
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) fail("signing");

    const QByteArray keyPem =
        pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    const QByteArray certPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    writeFile(keyPath, keyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(certPath, certPem,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

}  // namespace zelvar::server
