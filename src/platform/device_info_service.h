#pragma once
// Collects the description of this device (DeviceInfoModel) and its identity.
//
// DeviceInfoSource is the seam to the operating system; LinuxDeviceInfoSource reads the
// machine. The device identity is the platform map's "machineId"; a machine without one gets
// a locally generated ID, kept in the protected file storage under "local_device_id" so that
// it is the same in every run.
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "platform/device_info_model.h"
#include "platform/secure_storage_service.h"

class QWindow;

namespace zelvar {

class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    virtual QString platformName() const = 0;
    // The operating system's description of the machine; throws when it cannot be read.
    virtual Json platformInfo() const = 0;
    // "version", "build", "appName", "packageName"; throws when unknown.
    virtual Json appInfo() const = 0;
    // The primary screen; zeros when there is none.
    virtual ScreenInfo primaryScreen() const = 0;
    // The system locale in its underscore form ("en_US"); throws when unknown.
    virtual QString locale() const = 0;
};

class DeviceInfoService {
public:
    DeviceInfoService(std::shared_ptr<const DeviceInfoSource> source, std::shared_ptr<SecureStorageService> storage);

    // With a window, the screen is the window's size times its device pixel ratio and dpi
    // 160 x that ratio; without one (or with nullptr), the primary screen's. Never fails: a
    // failure that no step catches gives DeviceInfoModel::failureForm().
    QCoro::Task<DeviceInfoModel> collectDeviceInfo(const QWindow* context);
    QCoro::Task<DeviceInfoModel> collectDeviceInfoWithoutContext();

    // The identity the platform map gives ("linux": "machineId", ...), else the saved local
    // device ID (made and saved when there is none).
    QCoro::Task<QString> getPlatformDeviceUuid(QString platform, Json platformInfo);

private:
    QCoro::Task<DeviceInfoModel> _collect(std::optional<ScreenInfo> screen, const char* failureLine);
    QCoro::Task<QString> _localDeviceId();

    std::shared_ptr<const DeviceInfoSource> _source;
    std::shared_ptr<SecureStorageService> _storage;
};

struct Tools {
    // A UUID-shaped text from SHA-256 of the fingerprint: hex digits 0-7, 8-11, "4" and
    // 13-15, the variant digit (8 + digit 16 mod 4) and 17-19, then 20-31.
    static std::optional<QString> generateUuidFromFingerprint(const QString& fingerprint);
};

}  // namespace zelvar
