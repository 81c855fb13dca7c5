#include "test_pki.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace zelvar::test {
namespace {

struct Key {
    EVP_PKEY* p = EVP_EC_gen("P-256");
    ~Key() { EVP_PKEY_free(p); }
};

struct Cert {
    X509* x = X509_new();
    ~Cert() { X509_free(x); }
};

void check(int ok, const char* what) {
    if (ok <= 0) throw std::runtime_error(std::string("test PKI: ") + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

void fill(X509* cert, EVP_PKEY* key, const char* commonName, long serial) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Zelvar tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
}

void makeCa(Cert& ca, Key& key, const char* commonName, long serial) {
    fill(ca.x, key.p, commonName, serial);
    X509_set_issuer_name(ca.x, X509_get_subject_name(ca.x));
    addExtension(ca.x, ca.x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.x, ca.x, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.x, ca.x, NID_subject_key_identifier, "hash");
    check(X509_sign(ca.x, key.p, EVP_sha256()), "sign CA");
}

QByteArray certPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

QByteArray keyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

ServerIdentity makeServer(X509* ca, EVP_PKEY* caKey, const char* altNames, long serial) {
    Key key;
    Cert cert;
    fill(cert.x, key.p, "zelvar test server", serial);
    X509_set_issuer_name(cert.x, X509_get_subject_name(ca));
    addExtension(cert.x, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.x, ca, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.x, ca, NID_ext_key_usage, "serverAuth");
    addExtension(cert.x, ca, NID_subject_alt_name, altNames);
    addExtension(cert.x, ca, NID_authority_key_identifier, "keyid");
    check(X509_sign(cert.x, caKey, EVP_sha256()), "sign server");
    return {certPem(cert.x), keyPem(key.p)};
}

}  // namespace

TestPki::TestPki() {
    Key caKey;
    Cert ca;
    makeCa(ca, caKey, "Zelvar Test CA", 1);
    Key otherKey;
    Cert other;
    makeCa(other, otherKey, "Untrusted Test CA", 2);

    caPem = certPem(ca.x);
    server = makeServer(ca.x, caKey.p, "DNS:localhost,IP:127.0.0.1", 10);
    untrusted = makeServer(other.x, otherKey.p, "DNS:localhost,IP:127.0.0.1", 11);
    wrongHost = makeServer(ca.x, caKey.p, "DNS:other.invalid", 12);

    static QTemporaryDir dir;
    caFile = QDir(dir.path()).filePath(QStringLiteral("test-ca.pem"));
    QFile f(caFile);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("test PKI: cannot write the CA file");
    f.write(caPem);
}

const TestPki& TestPki::instance() {
    static const TestPki pki;
    return pki;
}

}  // namespace zelvar::test
