/*
 * Asks the web service in one request what it holds for a list of battlefront uuids, and hands
 * failures to api::rethrowAsApiException.
 */
#include "cloud/api/impl/sync_info_service_impl.h"

#include "core/util/debug_print.h"
#include "cloud/api/api_support.h"

namespace zelvar {

SyncInfoServiceImpl::SyncInfoServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client,
                                         ApiSettings settings)
    : _auth(std::move(auth)), _endpoint(std::move(client), std::move(settings)) {}

QCoro::Task<BattlefrontSyncInfoResponse> SyncInfoServiceImpl::getBattlefrontsSyncInfo(QStringList uuids) {
    try {
        auto headersTask = _auth->getAuthHeaders();
        HttpHeaders headers = co_await headersTask;
        // The uuids travel in the body, so the list does not lengthen the URL. An empty list is
        // still sent, as {"battlefrontUuids":[]}.
        const QByteArray payload = QByteArray::fromStdString(BattlefrontSyncInfoRequest{uuids}.toJson().dump());
        auto pending = _endpoint.send("POST", QStringLiteral("/battlefronts/syncinfo"), headers, payload);
        const HttpResponse response = co_await pending;
        const Json body = api::decodeJsonBody(response);
        if (!api::isSuccess(response.statusCode)) throw api::errorFromResponse(response.statusCode, body);
        // Items keep the order of the reply and are not checked against the requested uuids, so
        // callers should match them by uuid, not by position.
        BattlefrontSyncInfoResponse result = BattlefrontSyncInfoResponse::fromJson(api::dataOrBody(body));
        debugPrint(QStringLiteral("获取战线同步信息成功，数据量: %1").arg(result.items.size()));
        co_return result;
    } catch (...) {
        api::rethrowAsApiException(QStringLiteral("获取战线同步信息失败: "));
    }
}

}  // namespace zelvar
