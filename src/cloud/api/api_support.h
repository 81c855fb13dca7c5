#pragma once
// What the web-service objects share: decoding a reply body, the reply envelope, the status
// table with its wordings, identifiers as URL path segments, and turning any failure into an
// ApiException.
#include <QString>
#include <exception>
#include <optional>

#include "core/records/json.h"
#include "cloud/api/exceptions/api_exception.h"
#include "cloud/api/http_client.h"

namespace zelvar::api {

// The body as text by its content type (application/json without a charset: UTF-8; a declared
// charset: that charset; anything else: Latin-1), then parsed as JSON. Throws FormatError when
// the text is not JSON (an empty body included) or the charset is unknown.
Json decodeJsonBody(const HttpResponse& response);

inline bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The wordings of one operation for the rows of the status table that differ.
struct StatusWording {
    QString badRequest = QStringLiteral("请求格式错误");
    QString otherPrefix = QStringLiteral("请求失败，状态码: ");
};
QString statusMessage(int status, const StatusWording& wording = {});

// The body's "message" as text when the body is an object and the value is present.
std::optional<QString> extractMessage(const Json& body);

// The failure of a reply whose status is not 2xx. With a not-found phrase, a 404 whose
// message contains it carries that message instead of the table's text.
ApiException errorFromResponse(int status, const Json& body, const StatusWording& wording = {},
                               const QString& notFoundPhrase = {});

// "data" when it is an object, else the body itself.
const Json& dataOrBody(const Json& body);
// "data", which must be an object (TypeError otherwise).
const Json& requiredData(const Json& body);

// An identifier as one URL path segment: every character outside the unreserved set is
// percent-encoded, so the text cannot add segments, a query or a fragment. Empty, "." and
// ".." are refused with an ArgumentError (they would change the path's shape).
QString pathSegment(const QString& identifier);

using zelvar::failureText;  // the text form of a failure, from core/util/errors.h
// The calling thread's stack, one frame a line (for the "Stack trace: " lines).
QString stackTrace();

// The catch-all of a service operation: logs `logPrefix` + the failure's text, then rethrows
// an ApiException unchanged or turns any other failure into a status-0 ApiException
// "网络请求失败: " + the failure's text. Call from inside a catch handler.
[[noreturn]] void rethrowAsApiException(const QString& logPrefix);

}  // namespace zelvar::api
