/*
 * Declares the battlefront service, which pairs a shared source of auth headers with an endpoint
 * of its own.
 */
#pragma once
#include <memory>

#include "cloud/api/api_endpoint.h"
#include "cloud/api/contracts/auth_service.h"
#include "cloud/api/contracts/battlefront_service.h"

namespace zelvar {

class BattlefrontServiceImpl final : public BattlefrontService {
public:
    // Takes over the client, which moves into the endpoint; the auth service stays shared with
    // whoever else holds it.
    BattlefrontServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client,
                           ApiSettings settings);
    QCoro::Task<BattlefrontUploadResult> uploadBattlefront(BattlefrontUploadData data) override;
    QCoro::Task<MapData> getRemoteBattlefrontMapData(QString uuid, int level) override;

private:
    std::shared_ptr<AuthService> _auth;
    ApiEndpoint _endpoint;
};

}  // namespace zelvar
