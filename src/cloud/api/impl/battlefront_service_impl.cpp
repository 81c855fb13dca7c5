/*
 * Uploads a battlefront and fetches the map of one level of a remote one. Both calls first ask the
 * auth service for headers, send through the shared endpoint, decode the body and then judge the
 * status, so that the server's own message is at hand for the error. Failures leave through
 * api::rethrowAsApiException with a prefix naming the operation, except a uuid conflict, which
 * keeps its own type.
 */
#include "cloud/api/impl/battlefront_service_impl.h"

#include "core/util/debug_print.h"
#include "cloud/api/api_support.h"
#include "cloud/api/exceptions/uuid_conflict_exception.h"

namespace zelvar {
namespace {

// A JSON value as text: a string as it is, anything else as its JSON text.
QString asText(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

// A missing key or a value that is not an array gives an empty list, not an error. Nulls are
// dropped, so positions may shift: ["a", null, 7] gives "a" and "7".
QStringList textList(const Json& payload, const char* key) {
    QStringList out;
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_array()) return out;
    for (const Json& e : *it)
        if (!e.is_null()) out << asText(e);
    return out;
}

}  // namespace

BattlefrontServiceImpl::BattlefrontServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client,
                                               ApiSettings settings)
    : _auth(std::move(auth)), _endpoint(std::move(client), std::move(settings)) {}

QCoro::Task<BattlefrontUploadResult> BattlefrontServiceImpl::uploadBattlefront(BattlefrontUploadData data) {
    try {
        auto headersTask = _auth->getAuthHeaders();
        HttpHeaders headers = co_await headersTask;
        const QByteArray payloadText = QByteArray::fromStdString(data.toJson().dump());
        auto pending = _endpoint.send("POST", QStringLiteral("/battlefront"), headers, payloadText);
        const HttpResponse response = co_await pending;
        const Json body = api::decodeJsonBody(response);
        const int status = response.statusCode;

        // Status 400 is taken before the general check because its message may report a uuid
        // conflict, which callers can tell apart by exception type.
        if (status == 400) {
            const QString message = api::extractMessage(body).value_or(QStringLiteral("请求格式错误，请检查上传数据"));
            if (UuidConflictException::isUuidConflict(message)) throw UuidConflictException::fromMessage(message);
            throw ApiException(message, 400, body);
        }
        if (!api::isSuccess(status))
            throw api::errorFromResponse(status, body, {.otherPrefix = QStringLiteral("上传失败，状态码: ")});
        if (!body.is_object()) throw ApiException(QStringLiteral("响应数据格式错误"), status, body);

        const Json& payload = api::dataOrBody(body);
        BattlefrontUploadResult result;
        result.mapUuids = textList(payload, "mapUuids");
        result.recordUuids = textList(payload, "recordUuids");
        const auto id = payload.find("battlefrontUuid");
        // The server may leave out the uuid or send null; the one just uploaded then stands in.
        // The data parameter is held by value, so it is still valid after the awaits.
        result.battlefrontUuid = id != payload.end() && !id->is_null() ? asText(*id) : data.battlefront.uuid;
        co_return result;
    } catch (const UuidConflictException& e) {
        // This handler must stay ahead of the catch-all, which would otherwise take the conflict
        // too and pass it to the general conversion.
        debugPrint(QStringLiteral("上传战线失败: ") + e.toString());
        throw;
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("上传战线失败: "));
    }
}

QCoro::Task<MapData> BattlefrontServiceImpl::getRemoteBattlefrontMapData(QString uuid, int level) {
    try {
        auto headersTask = _auth->getAuthHeaders();
        HttpHeaders headers = co_await headersTask;
        // Concatenated, not QString::arg: an encoded identifier holds "%2F" and the like.
        const QString path = QStringLiteral("/battlefront/") + api::pathSegment(uuid) + QStringLiteral("/map/") +
                             QString::number(level) + QStringLiteral("/0");
        // Declared outside the inner try because the status and body are read after it. For uuid
        // "abc" and level 3 the path is "/battlefront/abc/map/3/0".
        HttpResponse response;
        try {
            auto pending = _endpoint.send("GET", path, headers, {}, _endpoint.settings().timeout);
            response = co_await pending;
        } catch (const HttpTimeoutException&) {
            // No response exists on a timeout, so the 408 is set here and does not come from the
            // server.
            throw ApiException(QStringLiteral("请求超时，请检查网络连接"), 408);
        }
        const Json body = api::decodeJsonBody(response);
        if (!api::isSuccess(response.statusCode))
            throw api::errorFromResponse(response.statusCode, body, {}, QStringLiteral("没有地图数据"));
        co_return MapData::fromJson(api::requiredData(body));
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("获取远程战线地图数据失败: "));
    }
}

}  // namespace zelvar
