#pragma once
// The bearer token the web service issues at registration, and the request headers built from it.
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "cloud/api/http_client.h"

namespace zelvar {

class AuthService {
public:
    static constexpr const char* kTokenKey = "api_auth_token";

    virtual ~AuthService() = default;
    virtual QCoro::Task<std::optional<QString>> getAuthToken() = 0;
    virtual QCoro::Task<void> saveAuthToken(QString token) = 0;
    // "Content-Type" and "Accept" (application/json), plus "Authorization": "Bearer " + the
    // token when one is stored.
    virtual QCoro::Task<HttpHeaders> getAuthHeaders() = 0;
};

// "Content-Type" and "Accept", both exactly "application/json".
inline HttpHeaders contentHeaders() {
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("Accept"), QStringLiteral("application/json")}};
}

}  // namespace zelvar
