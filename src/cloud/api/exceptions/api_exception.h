#pragma once
// The one failure type of the web-service client. Status 0 means that no usable HTTP reply
// was obtained (no connection, a TLS failure, a body that is not JSON, a reply of the wrong
// shape); 408 is the time-out of the map download.
#include <QString>
#include <optional>

#include "core/records/json.h"
#include "core/util/errors.h"

namespace zelvar {

class ApiException : public ZelvarError {
public:
    ApiException(const QString& message, int statusCode, std::optional<Json> responseData = std::nullopt)
        : ZelvarError("ApiException", message), _statusCode(statusCode), _responseData(std::move(responseData)) {}

    int statusCode() const { return _statusCode; }
    // The decoded JSON body of the reply, when there was one.
    const std::optional<Json>& responseData() const { return _responseData; }

    QString toString() const override {
        return QStringLiteral("ApiException: ") + message() + QStringLiteral(" (Status: ") + QString::number(_statusCode) +
               QLatin1Char(')');
    }

private:
    int _statusCode;
    std::optional<Json> _responseData;
};

}  // namespace zelvar
