#pragma once
#include <memory>

#include "cloud/api/contracts/auth_service.h"
#include "platform/secure_storage_service.h"

namespace zelvar {

// The token lives in the protected file storage under "api_auth_token". It is never logged.
class AuthServiceImpl final : public AuthService {
public:
    explicit AuthServiceImpl(std::shared_ptr<SecureStorageService> storage);
    QCoro::Task<std::optional<QString>> getAuthToken() override;
    QCoro::Task<void> saveAuthToken(QString token) override;
    QCoro::Task<HttpHeaders> getAuthHeaders() override;

private:
    std::shared_ptr<SecureStorageService> _storage;
};

}  // namespace zelvar
