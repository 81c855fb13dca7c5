#pragma once
// The request/response client every web-service object uses. One instance per service
// object; it owns a QNetworkAccessManager whose requests carry the shared security context
// (see SslConfig). TLS failures are never ignored: a certificate that does not verify, or a
// host name that does not match, fails the request.
#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "core/util/errors.h"
#include "core/util/scheduler.h"

namespace zelvar {

// Header names as given (requests) or in lower case (replies) mapped to their value.
using HttpHeaders = QMap<QString, QString>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Without a time-out the request waits as long as the connection does.
    std::optional<Milliseconds> timeout;
};

struct HttpResponse {
    int statusCode = 0;
    // Lower-case names. A header that occurs several times is one entry holding all its values:
    // Qt's HTTP stack joins repeated lines with ", " before the client sees them.
    HttpHeaders headers;
    std::optional<qint64> contentLength;  // absent when the reply gives none
    bool isRedirect = false;
    bool persistentConnection = true;
    QString reasonPhrase;
    QByteArray body;
};

// No usable HTTP reply: refused connection, unknown host, TLS failure, aborted transfer.
class HttpClientException : public ZelvarError {
public:
    explicit HttpClientException(const QString& message) : ZelvarError("ClientException", message) {}
};

// The request's time-out passed before the reply was complete.
class HttpTimeoutException : public ZelvarError {
public:
    explicit HttpTimeoutException(const QString& message) : ZelvarError("TimeoutException", message) {}
};

// The security context of a request: the shared one, or none (the platform's default trust).
using TrustContext = std::optional<QSslConfiguration>;
// Where a client takes its context from, read again at each request; the context may still be
// in the making, and the request then waits for it.
using TrustSource = std::function<QCoro::Task<TrustContext>()>;

// The low-level HTTPS client: a network access manager and the security context its
// requests use.
class HttpTransport {
public:
    explicit HttpTransport(TrustSource trust);
    // A context fixed at construction.
    explicit HttpTransport(TrustContext ssl);
    QNetworkAccessManager& manager() { return *_manager; }
    // The context the next request uses, once it is built.
    QCoro::Task<TrustContext> sslConfiguration() const;
    void close();
    bool isClosed() const { return !_manager; }

private:
    std::unique_ptr<QNetworkAccessManager> _manager;
    TrustSource _trust;
};

class ConfiguredHttpClient {
public:
    // Time-outs are timers of `scheduler`, so tests can drive them.
    explicit ConfiguredHttpClient(std::unique_ptr<HttpTransport> transport, Scheduler* scheduler = nullptr);

    // Sends the request with every header copied and the body as given. Any HTTP status is a
    // reply; only a failure to obtain one throws (HttpClientException, HttpTimeoutException).
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Closes the low-level client; later sends fail with HttpClientException.
    void close();
    bool isClosed() const { return _transport->isClosed(); }

private:
    std::unique_ptr<HttpTransport> _transport;
    Scheduler* _scheduler;
};

}  // namespace zelvar
