/*
 * Builds the certificate trust for HTTPS requests on a pool worker and shares it as a future.
 * start() publishes a new future in the shared state, build() fills it from the asset, the extra
 * file and the system's roots, and trust() lets a request wait for it without blocking its thread.
 * sharedContext() and extraCaLoaded() read the same future but block the calling thread until it
 * is done. The state has no lock around it, so start() and reset() must not run at the same time
 * as a reader on another thread.
 */
#include "cloud/api/ssl_config.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QPromise>
#include <QSslSocket>
#include <QThreadPool>
#include <QCoro/QCoroFuture>

#include "core/util/debug_print.h"

namespace zelvar {
namespace {

struct TrustStore {
    TrustContext context;
    bool extraCaLoaded = false;
    QString extraCaProblem;  // why a named CA file gave nothing, "" otherwise
};

// A finished future with no context, so that before the first start() nothing waits and result()
// has a value to give.
QFuture<TrustStore> readyStore() { return QtFuture::makeReadyFuture(TrustStore{}); }

struct SharedState {
    QFuture<TrustStore> store = readyStore();
};

SharedState& state() {
    static SharedState s;
    return s;
}

TrustStore build(const QString& extraCaFile, const QString& assetPath) {
    TrustStore s;
    const QList<QSslCertificate> asset = SslConfig::readPemCertificates(assetPath);
    QList<QSslCertificate> extra;
    if (!extraCaFile.isEmpty()) {
        extra = SslConfig::readPemCertificates(extraCaFile, &s.extraCaProblem);
        // The file was read but held no certificate, so readPemCertificates reported no problem
        // and the reason is filled in here.
        if (extra.isEmpty() && s.extraCaProblem.isEmpty()) s.extraCaProblem = QStringLiteral("没有证书");
    }
    s.extraCaLoaded = !extra.isEmpty();
    if (asset.isEmpty() && extra.isEmpty()) return s;

    QSslConfiguration context = QSslConfiguration::defaultConfiguration();
    // Naming the roots explicitly turns off Qt's on-demand loading, so the system's roots are
    // listed here as well.
    QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    roots += asset;
    roots += extra;
    context.setCaCertificates(roots);
    context.setPeerVerifyMode(QSslSocket::VerifyPeer);
    s.context = context;
    return s;
}

}  // namespace

QList<QSslCertificate> SslConfig::readPemCertificates(const QString& path, QString* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem) *problem = file.errorString();
        return {};
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (problem) *problem = file.errorString();
        return {};
    }
    QList<QSslCertificate> certificates = QSslCertificate::fromData(data, QSsl::Pem);
    certificates.removeIf([](const QSslCertificate& c) { return c.isNull(); });
    return certificates;
}

void SslConfig::start(QString extraCaFile, QString assetPath) {
    // QPromise can be moved but not copied, so a shared_ptr holds it and the lambda for the pool
    // stays copyable.
    auto promise = std::make_shared<QPromise<TrustStore>>();
    QFuture<TrustStore> store = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, extraCaFile, assetPath] {
        promise->addResult(build(extraCaFile, assetPath));
        promise->finish();
    });
    state().store = store;
    if (!extraCaFile.isEmpty()) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Logged on the interface thread, where the debug log lives.
            auto* watcher = new QFutureWatcher<TrustStore>(app);
            QObject::connect(watcher, &QFutureWatcherBase::finished, app, [watcher, extraCaFile] {
                const TrustStore built = watcher->result();
                watcher->deleteLater();
                if (!built.extraCaLoaded)
                    debugPrint(QStringLiteral("无法读取额外的 CA 证书文件 ") + extraCaFile + QStringLiteral(": ") +
                               built.extraCaProblem);
            });
            // Set after connecting, so a build that is already done still reports its finish to
            // the lambda above.
            watcher->setFuture(store);
        }
    }
}

QCoro::Task<void> SslConfig::initialize(QString extraCaFile, QString assetPath) {
    start(std::move(extraCaFile), std::move(assetPath));
    auto building = trust();
    co_await building;
}

QCoro::Task<TrustContext> SslConfig::trust() {
    // A copy of the future: a later start() or reset() replaces the shared one, and this call
    // still ends with the store it began to wait for.
    const QFuture<TrustStore> store = state().store;
    if (!store.isFinished()) {
        auto finishing = qCoro(store).waitForFinished();
        co_await finishing;
    }
    TrustContext context = store.result().context;
    co_return context;
}

bool SslConfig::isReady() { return state().store.isFinished(); }

std::optional<QSslConfiguration> SslConfig::sharedContext() { return state().store.result().context; }

bool SslConfig::extraCaLoaded() { return state().store.result().extraCaLoaded; }

std::unique_ptr<HttpTransport> SslConfig::createConfiguredHttpClient() {
    return std::make_unique<HttpTransport>([] { return SslConfig::trust(); });
}

std::unique_ptr<ConfiguredHttpClient> SslConfig::createConfiguredRequestClient() {
    return std::make_unique<ConfiguredHttpClient>(createConfiguredHttpClient());
}

// A build still running is not stopped; it finishes into its own future, which the new state no
// longer holds.
void SslConfig::reset() { state() = SharedState{}; }

}  // namespace zelvar
