/*
 * Declares the sync-info service, a single query sent with authorised headers.
 */
#pragma once
#include <memory>

#include "cloud/api/api_endpoint.h"
#include "cloud/api/contracts/auth_service.h"
#include "cloud/api/contracts/sync_info_service.h"

namespace zelvar {

class SyncInfoServiceImpl final : public SyncInfoService {
public:
    SyncInfoServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings);
    QCoro::Task<BattlefrontSyncInfoResponse> getBattlefrontsSyncInfo(QStringList uuids) override;

private:
    // Asked for headers on each call; none are kept here between requests.
    std::shared_ptr<AuthService> _auth;
    ApiEndpoint _endpoint;
};

}  // namespace zelvar
