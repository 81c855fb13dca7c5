#pragma once
#include <QCoro/QCoroTask>
#include <QString>

#include "cloud/api/models/register_device_response.h"
#include "platform/device_info_model.h"

namespace zelvar {

// "/device" and "/device/nickname".
class DeviceService {
public:
    virtual ~DeviceService() = default;
    // POST "/device" with the description; saves the token of a "Bearer " authorization header.
    virtual QCoro::Task<RegisterDeviceResponse> registerDevice(DeviceInfoModel model) = 0;
    // PATCH "/device/nickname"; true on success.
    virtual QCoro::Task<bool> updateDeviceNickname(QString nickname) = 0;
};

}  // namespace zelvar
