#include "storage/encryption_key_service.h"

#include "core/util/base64.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "core/util/error_text.h"

namespace zelvar {
namespace {

constexpr int kKeySize = 32;
const QString kDatabaseKey = QString::fromLatin1(EncryptionKeyService::kDatabaseKeyName);
const QString kKeyVersion = QString::fromLatin1(EncryptionKeyService::kKeyVersionName);
const QString kFallbackKey = QString::fromLatin1(EncryptionKeyService::kFallbackKeyName);

// The key a stored Base64 text holds; throws when the text is not Base64 of 32 bytes (a key
// of another size would fail every box open).
QByteArray decodeKey(const QString& text, const char* name) {
    const auto bytes = base64::decode(text);
    if (!bytes) throw FormatError(QStringLiteral("the stored %1 is not valid Base64").arg(QLatin1String(name)));
    if (bytes->size() != kKeySize)
        throw FormatError(QStringLiteral("the stored %1 holds %2 bytes, not 32").arg(QLatin1String(name)).arg(bytes->size()));
    return *bytes;
}

QString microsNow() { return QString::number(now().microsecondsSinceEpoch()); }

}  // namespace

EncryptionKeyService::EncryptionKeyService(std::shared_ptr<SecureStorageService> storage,
                                           std::shared_ptr<DeviceInfoService> deviceInfo, QString fallbackKeyPrefix)
    : _storage(std::move(storage)), _deviceInfo(std::move(deviceInfo)), _fallbackKeyPrefix(std::move(fallbackKeyPrefix)) {}

QCoro::Task<QByteArray> EncryptionKeyService::getOrCreateDatabaseKey() {
    try {
        const std::optional<QString> stored = co_await _storage->read(kDatabaseKey);
        if (stored && !stored->isEmpty()) {
            debugPrint(QStringLiteral("从安全存储读取现有数据库加密密钥"));
            co_return decodeKey(*stored, kDatabaseKeyName);
        }
        debugPrint(QStringLiteral("生成新的设备特定数据库加密密钥"));
        const QByteArray key = co_await _deviceSpecificKey();
        const QString keyText = base64::encode(key);
        co_await _storage->write(kDatabaseKey, keyText);
        const QString version = QStringLiteral("v1");
        co_await _storage->write(kKeyVersion, version);
        debugPrint(QStringLiteral("数据库加密密钥已生成并保存"));
        co_return key;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("获取或创建数据库加密密钥失败: ") + errtext::of(e) + QLatin1Char('\n') +
                   errtext::trace("EncryptionKeyService.getOrCreateDatabaseKey"));
    }
    co_return co_await _fallbackKey();
}

QCoro::Task<QByteArray> EncryptionKeyService::_deviceSpecificKey() {
    try {
        const DeviceInfoModel info = co_await _deviceInfo->collectDeviceInfoWithoutContext();
        const QString deviceUuid = info.deviceUuid.value_or(QString());
        const QString platform = info.platform;

        const char* entry = nullptr;
        if (platform == QLatin1String("android")) entry = "fingerprint";
        else if (platform == QLatin1String("ios")) entry = "identifierForVendor";
        else if (platform == QLatin1String("windows")) entry = "deviceUuid";
        else if (platform == QLatin1String("macos")) entry = "systemGUID";
        else if (platform == QLatin1String("linux")) entry = "machineId";
        QString platformId;
        if (platform == QLatin1String("web")) {
            platformId = co_await _deviceInfo->getPlatformDeviceUuid(platform, info.platformInfo);
        } else if (entry) {
            if (info.platformInfo.is_object() && info.platformInfo.contains(entry)) {
                const Json& v = info.platformInfo.at(entry);
                platformId = QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
            }
        } else {
            platformId = QString::fromStdString(info.platformInfo.dump());
        }

        auto appEntry = [&](const char* key, const char* fallback) {
            if (info.appInfo.is_object() && info.appInfo.contains(key) && info.appInfo.at(key).is_string())
                return QString::fromStdString(info.appInfo.at(key).get<std::string>());
            return QString::fromLatin1(fallback);
        };
        const QString appVersion = appEntry("version", "1.0.0");
        const QString packageName = appEntry("packageName", "zelvar");

        const QByteArray salt = crypto::randomBytes(16);
        const QString text = QStringLiteral("deviceUuid:") + deviceUuid + QStringLiteral("|platform:") + platform +
                             QStringLiteral("|platformId:") + platformId + QStringLiteral("|appVersion:") + appVersion +
                             QStringLiteral("|packageName:") + packageName + QStringLiteral("|timestamp:") + microsNow() +
                             QStringLiteral("|salt:") + base64::encode(salt);
        const QByteArray key = crypto::sha256(text.toUtf8() + salt);
        debugPrint(QStringLiteral("使用设备信息生成加密密钥: platform=") + platform + QStringLiteral(", deviceUuid=") +
                   deviceUuid.left(8) + QStringLiteral("..."));
        co_return key;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("生成设备特定密钥失败: ") + errtext::of(e) + QLatin1Char('\n') +
                   errtext::trace("EncryptionKeyService._deviceSpecificKey"));
    }
    co_return co_await _fallbackKey();
}

QCoro::Task<QByteArray> EncryptionKeyService::_fallbackKey() {
    try {
        const std::optional<QString> stored = co_await _storage->read(kFallbackKey);
        if (stored && !stored->isEmpty()) co_return decodeKey(*stored, kFallbackKeyName);
        const QByteArray random = crypto::randomBytes(32);
        const QByteArray key = crypto::sha256(microsNow().toUtf8() + random);
        const QString keyText = base64::encode(key);
        co_await _storage->write(kFallbackKey, keyText);
        debugPrint(QStringLiteral("生成并保存回退加密密钥"));
        co_return key;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("生成回退密钥失败: ") + errtext::of(e));
    }
    co_return crypto::sha256(_fallbackKeyPrefix.toUtf8() + QByteArray::number(now().millisecondsSinceEpoch()));
}

}  // namespace zelvar
