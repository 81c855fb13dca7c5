#pragma once
// The one trust setup of the web-service client: the system's roots, plus the ISRG Root X1
// certificate shipped with the program, plus an optional CA file named by a setting (for a
// self-hosted server, and for tests). Certificates and host names are always verified.
//
// Reading the system's roots takes a large part of a start (the TLS library loads and parses a
// few hundred certificates), so it runs on a worker: start() begins it and returns at once, the
// window comes up beside it, and each request waits for it before it is sent. A request never
// goes out with a trust that is still being built.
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

    // Starts building the shared security context on a worker and returns at once. When the
    // asset cannot be read there is no shared context and clients use the platform's default
    // trust (plus `extraCaFile`, if named); nothing is logged for the asset. A CA file that is
    // named but gives no certificate (missing, unreadable, not PEM) is logged once the worker
    // is done, and its server then fails the TLS handshake like any untrusted one.
    static void start(QString extraCaFile = {}, QString assetPath = QString::fromLatin1(kCertificateAsset));
    // start() and wait for the context to be built.
    static QCoro::Task<void> initialize(QString extraCaFile = {},
                                        QString assetPath = QString::fromLatin1(kCertificateAsset));

    // The context requests use, once it is built: the shared one, or none (the platform's
    // default trust). At once when start() was never called.
    static QCoro::Task<TrustContext> trust();
    // Whether the context of the latest start() is built.
    static bool isReady();

    // The shared context of the latest start(), waiting for it to be built.
    static std::optional<QSslConfiguration> sharedContext();
    // Whether the CA file named at the latest start() contributed at least one certificate
    // (waits like sharedContext).
    static bool extraCaLoaded();

    // A low-level client that reads trust() at each request.
    static std::unique_ptr<HttpTransport> createConfiguredHttpClient();
    static std::unique_ptr<ConfiguredHttpClient> createConfiguredRequestClient();

    // Certificates of a PEM file (an asset path works too); empty when unreadable.
    static QList<QSslCertificate> readPemCertificates(const QString& path, QString* problem = nullptr);

    // Forgets the shared context (tests).
    static void reset();
};

}  // namespace zelvar
