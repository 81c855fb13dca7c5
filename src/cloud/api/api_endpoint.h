#pragma once
// The base address, the time-out setting and the HTTP client of one web-service object.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "cloud/api/http_client.h"
#include "core/util/app_config.h"

namespace zelvar {

struct ApiSettings {
    // HTTPS root of the web service's API, without a trailing "/".
    QString baseUrl;
    // Time-out of the map download and the version request (they report it as status 408).
    Milliseconds timeout{10000};
    // Time-out of every other request, after which it fails as a lost connection (status 0):
    // no call waits for ever on a server that accepts and never answers.
    Milliseconds requestTimeout{AppConfig::current().requestTimeoutMs};

    // The build's settings: the API base address and the two time-outs.
    static ApiSettings fromAppConfig(const AppConfig& config) {
        return {config.apiBaseUrl, Milliseconds(config.networkTimeoutMs), Milliseconds(config.requestTimeoutMs)};
    }
};

class ApiEndpoint {
public:
    ApiEndpoint(std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings);

    // The base address immediately followed by `path` (identifiers already made into path
    // segments by api::pathSegment).
    QUrl url(const QString& path) const;
    // Without a time-out of its own, the request has the settings' requestTimeout.
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, HttpHeaders headers, QByteArray body = {},
                                   std::optional<Milliseconds> timeout = std::nullopt);
    const ApiSettings& settings() const { return _settings; }
    ConfiguredHttpClient& client() { return *_client; }

private:
    std::unique_ptr<ConfiguredHttpClient> _client;
    ApiSettings _settings;
};

}  // namespace zelvar
