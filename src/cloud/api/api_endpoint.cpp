/*
 * Turns a path under a fixed root into a request and hands it to the HTTP client, after refusing
 * an invalid address or a scheme other than https.
 */
#include "cloud/api/api_endpoint.h"

namespace zelvar {

// Trailing slashes go because url() joins the two texts as they are: "/api/" plus "/device" would
// give "/api//device".
ApiEndpoint::ApiEndpoint(std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings)
    : _client(std::move(client)), _settings(std::move(settings)) {
    while (_settings.baseUrl.endsWith(QLatin1Char('/'))) _settings.baseUrl.chop(1);
}

QUrl ApiEndpoint::url(const QString& path) const {
    // StrictMode makes a malformed address invalid instead of mending it, so the isValid() check
    // in send() can catch it.
    return QUrl(_settings.baseUrl + path, QUrl::StrictMode);
}

QCoro::Task<HttpResponse> ApiEndpoint::send(QByteArray method, QString path, HttpHeaders headers, QByteArray body,
                                            std::optional<Milliseconds> timeout) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = url(path);
    if (!request.url.isValid())
        throw HttpClientException(QStringLiteral("Invalid request URL: ") + request.url.errorString());
    // The bearer token and the player's data never travel unencrypted.
    if (request.url.scheme() != QLatin1String("https"))
        throw HttpClientException(QStringLiteral("Only HTTPS addresses are used: ") + request.url.scheme());
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = timeout.value_or(_settings.requestTimeout);
    auto pending = _client->send(std::move(request));
    co_return co_await pending;
}

}  // namespace zelvar
