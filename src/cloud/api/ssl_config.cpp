#include "cloud/api/ssl_config.h"

#include <QFile>
#include <QSslSocket>

namespace zelvar {
namespace {

struct SharedState {
    std::optional<QSslConfiguration> context;
    bool extraCaLoaded = false;
};

SharedState& state() {
    static SharedState s;
    return s;
}

}  // namespace

QList<QSslCertificate> SslConfig::readPemCertificates(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    certificates.removeIf([](const QSslCertificate& c) { return c.isNull(); });
    return certificates;
}

QCoro::Task<void> SslConfig::initialize(QString extraCaFile, QString assetPath) {
    SharedState& s = state();
    s = SharedState{};
    const QList<QSslCertificate> asset = readPemCertificates(assetPath);
    const QList<QSslCertificate> extra = extraCaFile.isEmpty() ? QList<QSslCertificate>{} : readPemCertificates(extraCaFile);
    s.extraCaLoaded = !extra.isEmpty();
    if (asset.isEmpty() && extra.isEmpty()) co_return;

    QSslConfiguration context = QSslConfiguration::defaultConfiguration();
    // Naming the roots explicitly turns off Qt's on-demand loading, so the system's roots are
    // listed here as well.
    QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    roots += asset;
    roots += extra;
    context.setCaCertificates(roots);
    context.setPeerVerifyMode(QSslSocket::VerifyPeer);
    s.context = context;
    co_return;
}

std::optional<QSslConfiguration> SslConfig::sharedContext() { return state().context; }

bool SslConfig::extraCaLoaded() { return state().extraCaLoaded; }

std::unique_ptr<HttpTransport> SslConfig::createConfiguredHttpClient() {
    return std::make_unique<HttpTransport>(state().context);
}

std::unique_ptr<ConfiguredHttpClient> SslConfig::createConfiguredRequestClient() {
    return std::make_unique<ConfiguredHttpClient>(createConfiguredHttpClient());
}

void SslConfig::reset() { state() = SharedState{}; }

}  // namespace zelvar
