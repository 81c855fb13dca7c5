/*
 * Declares the device service, which sends requests through its own endpoint.
 */
#pragma once
#include <memory>

#include "cloud/api/api_endpoint.h"
#include "cloud/api/contracts/auth_service.h"
#include "cloud/api/contracts/device_service.h"

namespace zelvar {

class DeviceServiceImpl final : public DeviceService {
public:
    DeviceServiceImpl(std::shared_ptr<AuthService> auth, std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings);
    QCoro::Task<RegisterDeviceResponse> registerDevice(DeviceInfoModel model) override;
    QCoro::Task<bool> updateDeviceNickname(QString nickname) override;

private:
    // Used in both directions: registerDevice saves a token through it, and updateDeviceNickname
    // gets its headers from it.
    std::shared_ptr<AuthService> _auth;
    ApiEndpoint _endpoint;
};

}  // namespace zelvar
