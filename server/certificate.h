#pragma once
// The server's own TLS identity for a first start: a self-signed certificate for "localhost"
// and 127.0.0.1 with an EC P-256 key. A real deployment names its own certificate instead.
#include <QString>

namespace zelvar::server {

// Writes KEY (mode 0600) and CERT when neither exists yet; returns true when it wrote them.
// Throws std::runtime_error when only one exists or writing fails.
bool ensureSelfSignedCertificate(const QString& certPath, const QString& keyPath);

}  // namespace zelvar::server
