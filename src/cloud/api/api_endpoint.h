#pragma once
// The base address, the time-out setting and the HTTP client of one web-service object.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

#include "core/util/app_config.h"
#include "cloud/api/http_client.h"

namespace zelvar {

struct ApiSettings {
    // HTTPS root of the web service's API, without a trailing "/".
    QString baseUrl;
    // Time-out of the map download and the version request.
    Milliseconds timeout{10000};

    // The build's settings: the API base address and the network time-out.
    static ApiSettings fromAppConfig(const AppConfig& config) {
        return {config.apiBaseUrl, Milliseconds(config.networkTimeoutMs)};
    }
};

class ApiEndpoint {
public:
    ApiEndpoint(std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings);

    // The base address immediately followed by `path` (identifiers already made into path
    // segments by api::pathSegment).
    QUrl url(const QString& path) const;
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, HttpHeaders headers, QByteArray body = {},
                                   std::optional<Milliseconds> timeout = std::nullopt);
    const ApiSettings& settings() const { return _settings; }
    ConfiguredHttpClient& client() { return *_client; }

private:
    std::unique_ptr<ConfiguredHttpClient> _client;
    ApiSettings _settings;
};

}  // namespace zelvar
