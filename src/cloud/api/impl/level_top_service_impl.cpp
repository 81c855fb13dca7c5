/*
 * Reads the leaderboard and the remote battlefronts listed on it. The three public calls build a
 * path, let _get do the authorised request and status check, and parse the returned body into
 * their model. _get catches nothing, so request and parsing errors alike reach the caller's catch
 * block, which adds the prefix for that operation.
 */
#include "cloud/api/impl/level_top_service_impl.h"

#include "cloud/api/api_support.h"

namespace zelvar {

LevelTopServiceImpl::LevelTopServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client,
                                         ApiSettings settings)
    : _auth(std::move(auth)), _endpoint(std::move(client), std::move(settings)) {}

QCoro::Task<Json> LevelTopServiceImpl::_get(QString path) {
    auto headersTask = _auth->getAuthHeaders();
    HttpHeaders headers = co_await headersTask;
    auto pending = _endpoint.send("GET", path, headers);
    const HttpResponse response = co_await pending;
    // Not const, so that co_return can move the body out instead of copying a large document.
    Json body = api::decodeJsonBody(response);
    if (!api::isSuccess(response.statusCode))
        throw api::errorFromResponse(response.statusCode, body, {}, QStringLiteral("数据不存在"));
    co_return body;
}

QCoro::Task<LevelTop> LevelTopServiceImpl::getLevelTop(int /*limit: always 10*/, int page) {
    try {
        // The page size is fixed in the query whatever limit the caller passes: page 2 asks for
        // "page=2&limit=10".
        auto pending = _get(QStringLiteral("/battlefronts/level-top?page=%1&limit=10").arg(page));
        const Json body = co_await pending;
        co_return LevelTop::fromJson(api::dataOrBody(body));
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("获取顶级榜失败: "));
    }
}

QCoro::Task<RemoteBattlefrontDetail> LevelTopServiceImpl::getRemoteBattlefrontDetail(QString uuid) {
    try {
        // The uuid is encoded as one path segment, so a slash inside it cannot change the route.
        auto pending = _get(QStringLiteral("/battlefront/") + api::pathSegment(uuid) + QStringLiteral("/detail"));
        const Json body = co_await pending;
        co_return RemoteBattlefrontDetail::fromJson(api::requiredData(body));
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("获取远程战线详情失败: "));
    }
}

QCoro::Task<RemoteBattlefrontData> LevelTopServiceImpl::getRemoteBattlefrontAll(QString uuid) {
    try {
        auto pending = _get(QStringLiteral("/battlefront/") + api::pathSegment(uuid) + QStringLiteral("/all"));
        const Json body = co_await pending;
        co_return RemoteBattlefrontData::fromJson(api::requiredData(body));
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("获取远程战线完整数据失败: "));
    }
}

}  // namespace zelvar
