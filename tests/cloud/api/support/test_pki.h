#pragma once
// Certificates made at run time for the loopback HTTPS server of the tests: a CA, a server
// certificate it signs for localhost and 127.0.0.1, and certificates that must be refused
// (signed by another CA, or naming another host).
#include <QByteArray>
#include <QString>

namespace zelvar::test {

struct ServerIdentity {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

class TestPki {
public:
    // Made once per test program.
    static const TestPki& instance();

    QByteArray caPem;            // trusted through the CA setting
    ServerIdentity server;       // localhost + 127.0.0.1, signed by the CA
    ServerIdentity untrusted;    // localhost + 127.0.0.1, signed by a CA nobody trusts
    ServerIdentity wrongHost;    // signed by the CA, for "other.invalid" only
    // The CA written to a file, for SslConfig::initialize.
    QString caFile;

private:
    TestPki();
};

}  // namespace zelvar::test
