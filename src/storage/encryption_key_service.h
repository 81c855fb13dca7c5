#pragma once
// The 32-byte database key: made once per installation from the device's description, a
// random salt and the time, kept in the protected file storage, and read back on every later
// start.
//
// A key file that exists is never overwritten, moved or deleted here. When it exists but gives
// no key (it cannot be read or unsealed, or fails its checks), the failure is a
// DatabaseKeyError that names the file and the likely cause, and nothing is written. When no
// key file exists but the boxes hold data that needs one (the caller names those box files),
// the failure is a DatabaseKeyError too: the key file was deleted or left behind, and a new
// key would only lock those games out. A new key is made only when no key file exists and no
// box needs one, and it is used only once it is stored: it is written exclusively, so of two
// starts racing on a new installation both use the key that was stored first. The version
// marker is written beside it; a key without its marker is still the key.
//
// Protected values: "store_database_encryption_key" (standard Base64 of the key),
// "encryption_key_version" ("v1"), "fallback_encryption_key" (standard Base64).
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/device_info_service.h"
#include "platform/secure_storage_service.h"
#include "storage/database_key_error.h"

namespace zelvar {

class EncryptionKeyService {
public:
    // fallbackKeyPrefix: the prefix of the last-resort key material (AppConfig::fallbackKeyPrefix).
    EncryptionKeyService(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<DeviceInfoService> deviceInfo,
                         QString fallbackKeyPrefix);

    // The box files that hold data which no key but the database key reads; asked only when
    // no key file exists.
    using BoxesNeedingKey = std::function<QStringList()>;

    // The stored key, or a new one once it is stored. Throws DatabaseKeyError as above; without
    // `boxesNeedingKey` no box is taken to need the key.
    QCoro::Task<QByteArray> getOrCreateDatabaseKey(BoxesNeedingKey boxesNeedingKey = {});
    // The stored key without making one: nullopt when no key file exists (and, with
    // `boxesNeedingKey`, no box needs one). Writes nothing; throws DatabaseKeyError when a key
    // file exists but gives no key, or when none exists and a box needs it.
    QCoro::Task<std::optional<QByteArray>> readDatabaseKey(BoxesNeedingKey boxesNeedingKey = {});
    // The refusal for a missing key file while `boxes` hold data that needs it: names the key
    // file, what to put back, and how a player who has lost it for good starts afresh.
    static DatabaseKeyError missingKeyError(const QString& keyFile, const QStringList& boxes);
    // The stored fallback key, or nullopt when none can be read. Earlier builds encrypted the
    // boxes with it when the database key or its marker could not be stored, so boxes that do
    // not read with the database key are tried with it before anything else. Writes nothing.
    QCoro::Task<std::optional<QByteArray>> readStoredFallbackKey();

    static constexpr const char* kDatabaseKeyName = "store_database_encryption_key";
    static constexpr const char* kKeyVersionName = "encryption_key_version";
    static constexpr const char* kFallbackKeyName = "fallback_encryption_key";

private:
    // readDatabaseKey(), also telling where the key's file is.
    QCoro::Task<std::optional<QByteArray>> _readDatabaseKey(QString* file);
    // Throws missingKeyError when `boxesNeedingKey` names a file.
    static void _refuseIfBoxesNeedKey(const BoxesNeedingKey& boxesNeedingKey, const QString& file);
    QCoro::Task<QByteArray> _deviceSpecificKey();
    QCoro::Task<QByteArray> _fallbackKey();

    std::shared_ptr<SecureStorageService> _storage;
    std::shared_ptr<DeviceInfoService> _deviceInfo;
    QString _fallbackKeyPrefix;
};

}  // namespace zelvar
