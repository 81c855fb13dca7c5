#pragma once
#include <memory>

#include "cloud/api/api_endpoint.h"
#include "cloud/api/contracts/auth_service.h"
#include "cloud/api/contracts/level_top_service.h"

namespace zelvar {

class LevelTopServiceImpl final : public LevelTopService {
public:
    LevelTopServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings);
    QCoro::Task<LevelTop> getLevelTop(int limit, int page) override;
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString uuid) override;
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString uuid) override;

private:
    // GET with the authorised headers; a non-2xx status throws (404 with "数据不存在" keeps
    // the server's text). Returns the decoded body.
    QCoro::Task<Json> _get(QString path);

    std::shared_ptr<AuthService> _auth;
    ApiEndpoint _endpoint;
};

}  // namespace zelvar
