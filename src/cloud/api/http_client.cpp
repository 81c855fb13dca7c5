/*
 * Carries one request from the trust context to a finished HttpResponse. send() waits for the
 * context, starts the transfer on the transport's network manager, arms an optional timer that
 * aborts it, and awaits the reply. It then sorts the outcome in a fixed order: time-out, failed
 * transfer, and last a reply of any status. Closing the transport destroys the manager, and the
 * null manager is what marks the client as closed.
 */
#include "cloud/api/http_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QCoro/QCoroNetworkReply>

namespace zelvar {

HttpTransport::HttpTransport(TrustSource trust)
    : _manager(std::make_unique<QNetworkAccessManager>()), _trust(std::move(trust)) {
    // A redirect never takes the request (and its bearer token) to another origin, nor from
    // HTTPS to plain HTTP; such a redirect reaches the caller as its 3xx status.
    _manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

namespace {
QCoro::Task<TrustContext> ready(TrustContext context) { co_return context; }
}  // namespace

// The fixed context is captured by value and handed out again at each call, so send() awaits it
// just as it awaits a source that is still loading.
HttpTransport::HttpTransport(TrustContext ssl) : HttpTransport([ssl = std::move(ssl)] { return ready(ssl); }) {}

QCoro::Task<TrustContext> HttpTransport::sslConfiguration() const {
    auto reading = _trust();
    TrustContext context = co_await reading;
    co_return context;
}

void HttpTransport::close() { _manager.reset(); }

ConfiguredHttpClient::ConfiguredHttpClient(std::unique_ptr<HttpTransport> transport, Scheduler* scheduler)
    : _transport(std::move(transport)), _scheduler(scheduler) {}

void ConfiguredHttpClient::close() { _transport->close(); }

namespace {

struct ReplyDeleter {
    // deleteLater() rather than delete: the coroutine may be resumed from one of the reply's own
    // signals, where deleting it at once would destroy an object still in use.
    void operator()(QNetworkReply* r) const {
        if (r) r->deleteLater();
    }
};

// Errors that Qt derives from an HTTP status (the reply is complete); every other error means
// the transfer itself failed, even when a status line had already arrived.
bool isHttpLevel(QNetworkReply::NetworkError e) {
    // These are Qt's error numbers, not HTTP statuses: a 404 arrives as 203 and a 500 as 401,
    // while a refused connection is 1 and counts as a failed transfer.
    const int code = static_cast<int>(e);
    return code == 0 || (code >= 201 && code <= 299) || code == 302 || (code >= 401 && code <= 499);
}

}  // namespace

QCoro::Task<HttpResponse> ConfiguredHttpClient::send(HttpRequest request) {
    if (_transport->isClosed()) throw HttpClientException(QStringLiteral("HTTP client is closed"));

    // A request made while the trust store is still loading waits for it.
    auto trusting = _transport->sslConfiguration();
    const TrustContext ssl = co_await trusting;
    // Checked again because close() may have run while this coroutine was suspended, and manager()
    // would then dereference null.
    if (_transport->isClosed()) throw HttpClientException(QStringLiteral("HTTP client is closed"));

    QNetworkRequest qrequest(request.url);
    if (ssl) qrequest.setSslConfiguration(*ssl);
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        qrequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    QNetworkAccessManager& manager = _transport->manager();
    // This get() call carries no body, so a GET that has one goes through sendCustomRequest(), as
    // do the other methods.
    QNetworkReply* raw = request.method == "GET" && request.body.isEmpty()
                             ? manager.get(qrequest)
                             : manager.sendCustomRequest(qrequest, request.method, request.body);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);

    // abort() ends the reply with an error like other failed transfers; this flag tells a time-out
    // apart. The callback holds its own share, so the flag lives as long as either side needs it.
    auto timedOut = std::make_shared<bool>(false);
    TimerHandle timer;
    if (request.timeout) {
        Scheduler& scheduler = _scheduler ? *_scheduler : currentScheduler();
        timer = scheduler.singleShot(*request.timeout, [timedOut, guard = QPointer<QNetworkReply>(raw)] {
            *timedOut = true;
            if (guard) guard->abort();
        });
    }

    QNetworkReply* awaited = raw;
    co_await awaited;
    timer.cancel();

    // Tested before the reply's error, since the aborted transfer would otherwise be reported as
    // an HttpClientException.
    if (*timedOut)
        throw HttpTimeoutException(QStringLiteral("Future not completed (%1 ms)").arg(request.timeout->count()));

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || !isHttpLevel(raw->error())) throw HttpClientException(raw->errorString());

    HttpResponse response;
    response.statusCode = status.toInt();
    response.reasonPhrase = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& [name, value] : raw->rawHeaderPairs()) {
        const QString key = QString::fromLatin1(name).toLower();
        const QString text = QString::fromUtf8(value);
        // Names that differ only in case meet under one key, their values joined by a comma: "a"
        // and "b" give "a,b".
        auto it = response.headers.find(key);
        if (it == response.headers.end()) response.headers.insert(key, text);
        else *it += QLatin1Char(',') + text;
    }
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() >= 0) response.contentLength = length.toLongLong();
    // A 3xx status alone is not enough: a 304 without a location header leaves this false.
    response.isRedirect = response.statusCode >= 300 && response.statusCode < 400 &&
                          response.headers.contains(QStringLiteral("location"));
    const QString connection = response.headers.value(QStringLiteral("connection")).toLower();
    response.persistentConnection = !connection.contains(QLatin1String("close"));
    response.body = raw->readAll();
    co_return response;
}

}  // namespace zelvar
