/*
 * Registers this device with the web service and changes its nickname. Registration comes first in
 * practice: it sends plain content headers, and the bearer token in its reply is saved through the
 * auth service. The nickname call then gets that token back as part of the authorised headers.
 * Both calls hand their failures to api::rethrowAsApiException with a prefix of their own.
 */
#include "cloud/api/impl/device_service_impl.h"

#include "core/records/json_read.h"
#include "core/util/debug_print.h"
#include "cloud/api/api_support.h"

namespace zelvar {
namespace {

// The registration reply: "deviceUuid" (text), "count" (integer), "lastSeenAt" (a date) and
// an optional "nickname"; count and lastSeenAt are checked, not kept.
std::optional<RegisterDeviceResponse> readRegistration(const Json& body) {
    // Turns a malformed reply into an empty result, so the caller can raise one format error with
    // the status and body attached. Exceptions other than ZelvarError pass through.
    if (!body.is_object()) return std::nullopt;
    try {
        const JsonReader r(body, "RegisterDeviceResponse");
        RegisterDeviceResponse response;
        response.deviceUuid = r.text("deviceUuid");
        (void)r.integer64("count");
        (void)r.dateTime("lastSeenAt");
        response.nickname = r.optionalText("nickname");
        return response;
    } catch (const ZelvarError&) {
        return std::nullopt;
    }
}

}  // namespace

DeviceServiceImpl::DeviceServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client,
                                     ApiSettings settings)
    : _auth(std::move(auth)), _endpoint(std::move(client), std::move(settings)) {}

QCoro::Task<RegisterDeviceResponse> DeviceServiceImpl::registerDevice(DeviceInfoModel model) {
    try {
        const QByteArray payload = model.toString().toUtf8();
        auto pending = _endpoint.send("POST", QStringLiteral("/device"), contentHeaders(), payload);
        const HttpResponse response = co_await pending;
        const Json body = api::decodeJsonBody(response);
        if (!api::isSuccess(response.statusCode))
            throw api::errorFromResponse(response.statusCode, body,
                                         {.badRequest = QStringLiteral("请求格式错误，请检查设备信息")});

        // The prefix match is case-sensitive, and 7 is the length of "Bearer " with its space:
        // "Bearer abc" saves "abc", and getAuthHeaders puts the prefix back. Without the prefix
        // nothing is saved and registration goes on.
        const QString authorization = response.headers.value(QStringLiteral("authorization"));
        if (authorization.startsWith(QLatin1String("Bearer "))) {
            auto saving = _auth->saveAuthToken(authorization.mid(7));
            // Waiting for the write means that a caller who has the result can already make
            // authorised calls. A failed write fails the registration.
            co_await saving;
        }
        const auto registration = readRegistration(body);
        if (!registration) throw ApiException(QStringLiteral("响应数据格式错误"), response.statusCode, body);
        co_return *registration;
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("注册设备请求失败: "));
    }
}

// Success is reported as true and failure as an exception; false is not returned, so callers must
// catch.
QCoro::Task<bool> DeviceServiceImpl::updateDeviceNickname(QString nickname) {
    try {
        auto headersTask = _auth->getAuthHeaders();
        HttpHeaders headers = co_await headersTask;
        // Building the body as JSON escapes quotes and backslashes in the nickname, which joining
        // strings would not.
        Json request = Json::object();
        request["nickname"] = toUtf8(nickname);
        auto pending = _endpoint.send("PATCH", QStringLiteral("/device/nickname"), headers,
                                      QByteArray::fromStdString(request.dump()));
        const HttpResponse response = co_await pending;
        const Json body = api::decodeJsonBody(response);
        if (!api::isSuccess(response.statusCode))
            throw api::errorFromResponse(response.statusCode, body,
                                         {.badRequest = QStringLiteral("请求格式错误，请检查昵称"),
                                          .otherPrefix = QStringLiteral("更新昵称失败，状态码: ")});
        debugPrint(QStringLiteral("设备昵称更新成功: ") + nickname);
        co_return true;
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("更新设备昵称请求失败: "));
    }
}

}  // namespace zelvar
