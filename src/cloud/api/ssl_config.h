#pragma once
// The one trust setup of the web-service client: the system's roots, plus the ISRG Root X1
// certificate shipped with the program, plus an optional CA file named by a setting (for a
// self-hosted server, and for tests). Built once at start-up; every client made afterwards
// uses it. Certificates and host names are always verified.
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

#include "cloud/api/http_client.h"

namespace zelvar {

class SslConfig {
public:
    // The certificate asset compiled into the program.
    static constexpr const char* kCertificateAsset = ":/assets/certs/isrg-root-x1.pem";

    // Builds the shared security context. When the asset cannot be read there is no shared
    // context and clients use the platform's default trust (plus `extraCaFile`, if named).
    // Nothing is logged.
    static QCoro::Task<void> initialize(QString extraCaFile = {}, QString assetPath = QString::fromLatin1(kCertificateAsset));

    // The shared context, if initialize built one.
    static std::optional<QSslConfiguration> sharedContext();
    // Whether the CA file named at initialize contributed at least one certificate.
    static bool extraCaLoaded();

    static std::unique_ptr<HttpTransport> createConfiguredHttpClient();
    static std::unique_ptr<ConfiguredHttpClient> createConfiguredRequestClient();

    // Certificates of a PEM file (an asset path works too); empty when unreadable.
    static QList<QSslCertificate> readPemCertificates(const QString& path);

    // Forgets the shared context (tests).
    static void reset();
};

}  // namespace zelvar
