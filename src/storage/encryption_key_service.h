#pragma once
// The 32-byte database key: made once per installation from the device's description, a
// random salt and the time, kept in the protected file storage, and read back on every later
// start. Every failure ends in a key (the fallback key), never in an error.
//
// Protected values: "store_database_encryption_key" (standard Base64 of the key),
// "encryption_key_version" ("v1"), "fallback_encryption_key" (standard Base64).
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <memory>

#include "platform/device_info_service.h"
#include "platform/secure_storage_service.h"

namespace zelvar {

class EncryptionKeyService {
public:
    // fallbackKeyPrefix: the prefix of the last-resort key (AppConfig::fallbackKeyPrefix).
    EncryptionKeyService(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<DeviceInfoService> deviceInfo,
                         QString fallbackKeyPrefix);

    QCoro::Task<QByteArray> getOrCreateDatabaseKey();

    static constexpr const char* kDatabaseKeyName = "store_database_encryption_key";
    static constexpr const char* kKeyVersionName = "encryption_key_version";
    static constexpr const char* kFallbackKeyName = "fallback_encryption_key";

private:
    QCoro::Task<QByteArray> _deviceSpecificKey();
    QCoro::Task<QByteArray> _fallbackKey();

    std::shared_ptr<SecureStorageService> _storage;
    std::shared_ptr<DeviceInfoService> _deviceInfo;
    QString _fallbackKeyPrefix;
};

}  // namespace zelvar
