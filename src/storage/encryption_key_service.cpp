/*
 * Finds the key that encrypts the boxes in protected storage, or makes one and stores it. Reading
 * sorts the stored value into absent, unreadable and present, and a new key is considered on the
 * absent outcome alone, after the caller's check has named no box that needs the old one. The new
 * key is a SHA-256 digest over device details, the time and a random salt, with a fallback key
 * when that fails. It is returned only once an exclusive write has stored it; a start that loses
 * that race reads again and returns the key that won.
 */
#include "storage/encryption_key_service.h"

#include <QFileInfo>

#include "core/util/base64.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "platform/store_path_provider.h"

namespace zelvar {
namespace {

// A SHA-256 digest has this size too, so the keys made below pass the length check when they are
// read back.
constexpr int kKeySize = 32;
const QString kDatabaseKey = QString::fromLatin1(EncryptionKeyService::kDatabaseKeyName);
const QString kKeyVersion = QString::fromLatin1(EncryptionKeyService::kKeyVersionName);
const QString kFallbackKey = QString::fromLatin1(EncryptionKeyService::kFallbackKeyName);

// The key a stored Base64 text holds, or nullopt when the text is not Base64 of 32 bytes (a
// key of another size would fail every box open).
std::optional<QByteArray> keyFromText(const QString& text) {
    // Both tests are needed: 24 characters of valid Base64 can decode to 16 bytes, which is
    // refused here although the decoding succeeded.
    const auto bytes = base64::decode(text);
    if (!bytes || bytes->size() != kKeySize) return std::nullopt;
    return *bytes;
}

QString microsNow() {
    return QString::number(now().microsecondsSinceEpoch());
}

QString keyFileText(const QString& file) {
    return file.isEmpty() ? QStringLiteral("The stored database key") : QStringLiteral("The database key file ") + file;
}

// Only builds the error; the caller throws it. `arg` applies to the literal alone, so a "%1"
// inside the file path is left as it is.
DatabaseKeyError unusableKey(const QString& file, const QString& problem) {
    return DatabaseKeyError(
        keyFileText(file) +
            QStringLiteral(" exists but cannot be used: %1. Nothing was changed: the games stay in their boxes, "
                           "encrypted with that key. Put back what is missing (for example the data-protection key) "
                           "and start again.")
                .arg(problem),
        file);
}

}  // namespace

EncryptionKeyService::EncryptionKeyService(std::shared_ptr<SecureStorageService> storage,
                                           std::shared_ptr<DeviceInfoService> deviceInfo, QString fallbackKeyPrefix)
    : _storage(std::move(storage)),
      _deviceInfo(std::move(deviceInfo)),
      _fallbackKeyPrefix(std::move(fallbackKeyPrefix)) {}

QCoro::Task<std::optional<QByteArray>> EncryptionKeyService::readDatabaseKey(BoxesNeedingKey boxesNeedingKey) {
    // `file` and `reading` live in this coroutine's frame, so the pointer handed to
    // _readDatabaseKey stays valid while the read is suspended.
    QString file;
    auto reading = _readDatabaseKey(&file);
    const std::optional<QByteArray> key = co_await reading;
    // No key is an ordinary answer (nullopt) unless the caller's check names boxes; then it
    // becomes an exception.
    if (!key) _refuseIfBoxesNeedKey(boxesNeedingKey, file);
    co_return key;
}

// The data folder in the message comes from the first path, so all of `boxes` are expected to lie
// in one folder. The three-argument `arg` fills its places in one pass, so a "%2" within a folder
// name is not taken for a placeholder.
DatabaseKeyError EncryptionKeyService::missingKeyError(const QString& keyFile, const QStringList& boxes) {
    QStringList names;
    for (const QString& box : boxes) names << QFileInfo(box).fileName();
    const QString dataFolder = boxes.isEmpty() ? QString() : QFileInfo(boxes.first()).absolutePath();
    const QString keyText =
        keyFile.isEmpty() ? QStringLiteral("The database key") : QStringLiteral("The database key file ") + keyFile;
    return DatabaseKeyError(
        keyText + QStringLiteral(" is missing, but the data folder %1 holds saved games encrypted with that key (%2). "
                                 "Nothing was changed and no new key was made. Put the key back: copy the folder "
                                 "secure_storage (with %3) into %1 from where this data folder came (a backup, or the "
                                 "machine or account it was copied from; the data-protection key of that account, "
                                 "data_protection.key, belongs with it), and start again. If the key is lost for good, "
                                 "move the data folder %1 aside (rename it; nothing is deleted) and start again: the "
                                 "game then starts afresh with a new key.")
                      .arg(dataFolder, names.join(QStringLiteral(", ")),
                           keyFile.isEmpty() ? QString::fromLatin1(kDatabaseKeyName) : QFileInfo(keyFile).fileName()),
        keyFile);
}

void EncryptionKeyService::_refuseIfBoxesNeedKey(const BoxesNeedingKey& boxesNeedingKey, const QString& file) {
    // An empty function means that the caller asked for no check. The function is called here and
    // not earlier, so the boxes are looked at only after the key was found absent.
    if (!boxesNeedingKey) return;
    const QStringList boxes = boxesNeedingKey();
    if (boxes.isEmpty()) return;
    debugPrint(QStringLiteral("数据库加密密钥文件缺失，但数据盒子中有需要它的数据，停止（未生成新密钥）: ") +
               boxes.join(QStringLiteral(", ")));
    throw missingKeyError(file, boxes);
}

// Whatever goes wrong ends in nullopt: storage that throws, a value that is absent or unreadable,
// or a text that is not a 32-byte key. A caller cannot tell these cases apart.
QCoro::Task<std::optional<QByteArray>> EncryptionKeyService::readStoredFallbackKey() {
    StoredValue stored;
    try {
        auto inspecting = _storage->inspect(kFallbackKey);
        stored = co_await inspecting;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    if (stored.state != StoredValue::State::present) co_return std::nullopt;
    co_return keyFromText(stored.value);
}

// Returns nullopt for an absent value and nothing else, because getOrCreateDatabaseKey takes
// nullopt as leave to make a new key. Any other trouble has to leave as a DatabaseKeyError.
// `*file` is set as soon as the storage has answered, so the caller can name the file even when
// there is no key.
QCoro::Task<std::optional<QByteArray>> EncryptionKeyService::_readDatabaseKey(QString* file) {
    StoredValue stored;
    try {
        auto inspecting = _storage->inspect(kDatabaseKey);
        stored = co_await inspecting;
    } catch (const std::exception& e) {
        // Storage that cannot be looked at says nothing about whether a key exists, so this must
        // not pass for an absent key.
        throw DatabaseKeyError(
            QStringLiteral("The protected storage that holds the database key cannot be read: ") + failureText(e),
            QString());
    }
    *file = stored.file;
    if (stored.state == StoredValue::State::absent) co_return std::nullopt;
    if (stored.state == StoredValue::State::unreadable) throw unusableKey(stored.file, stored.problem);
    if (const auto key = keyFromText(stored.value)) co_return key;

    // A key text that is not a key: earlier builds then used the stored fallback key on every
    // start, so the boxes are written with it.
    StoredValue fallback;
    // An exception from this second look is dropped; the error that leaves below is about the
    // database key itself.
    try {
        auto inspecting = _storage->inspect(kFallbackKey);
        fallback = co_await inspecting;
    } catch (const std::exception&) {
    }
    if (fallback.state == StoredValue::State::present) {
        if (const auto key = keyFromText(fallback.value)) {
            debugPrint(QStringLiteral("数据库加密密钥无效，使用已保存的回退加密密钥"));
            // Callers see this as an ordinary stored key: getOrCreateDatabaseKey returns it
            // without writing, and the text that is not a key stays in the storage.
            co_return key;
        }
    }
    throw unusableKey(stored.file, QStringLiteral("it does not hold a 32-byte key in Base64"));
}

// The order matters: read, check the boxes, make the key, store it, then mark its version. Up to
// the box check nothing has been written, so a refusal leaves the storage as it was.
QCoro::Task<QByteArray> EncryptionKeyService::getOrCreateDatabaseKey(BoxesNeedingKey boxesNeedingKey) {
    QString file;
    auto reading = _readDatabaseKey(&file);
    const std::optional<QByteArray> existing = co_await reading;
    if (existing) {
        debugPrint(QStringLiteral("从安全存储读取现有数据库加密密钥"));
        co_return *existing;
    }
    // Only an installation without data that needs a key gets a new one.
    _refuseIfBoxesNeedKey(boxesNeedingKey, file);

    debugPrint(QStringLiteral("生成新的设备特定数据库加密密钥"));
    auto making = _deviceSpecificKey();
    const QByteArray key = co_await making;
    const QString keyText = base64::encode(key);
    bool written = false;
    std::optional<DatabaseKeyError> failure;
    try {
        // An exclusive write: false means that a value was already there, and this key is then
        // dropped in favour of that one.
        auto writing = _storage->writeIfAbsent(kDatabaseKey, keyText);
        written = co_await writing;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("获取或创建数据库加密密钥失败: ") +
                   failureText(e, "EncryptionKeyService.getOrCreateDatabaseKey"));
        failure.emplace((file.isEmpty() ? QStringLiteral("A new database key cannot be stored")
                                        : QStringLiteral("A new database key cannot be stored in ") + file) +
                            QStringLiteral(": %1. No box is opened with a key that is not stored; make the folder "
                                           "writable and start again.")
                                .arg(failureText(e)),
                        file);
    }
    // Tested before `written`, which is false after a failed write as well; the other way round, a
    // full disk would look like a lost race.
    if (failure) throw *failure;
    if (!written) {
        // Another start stored its key between our look and our write: that key is the one.
        debugPrint(QStringLiteral("另一个进程已先保存数据库加密密钥，改用该密钥"));
        // The stored key goes through the same checks as at a normal start, and `file` is set
        // anew. Nullopt here means that a value which blocked the write a moment ago is now gone.
        auto rereading = _readDatabaseKey(&file);
        const std::optional<QByteArray> winner = co_await rereading;
        if (!winner) throw unusableKey(file, QStringLiteral("it disappeared while a new key was being stored"));
        co_return *winner;
    }
    try {
        const QString version = QStringLiteral("v1");
        auto marking = _storage->writeIfAbsent(kKeyVersion, version);
        co_await marking;
    } catch (const std::exception& e) {
        // The key is stored and is the key; the marker only labels it.
        debugPrint(QStringLiteral("保存数据库加密密钥版本失败（密钥已保存）: ") + failureText(e));
    }
    debugPrint(QStringLiteral("数据库加密密钥已生成并保存"));
    co_return key;
}

// The result cannot be computed a second time, since time and salt differ on each call; the stored
// copy is the one way back to it. An exception on the way leads to _fallbackKey.
QCoro::Task<QByteArray> EncryptionKeyService::_deviceSpecificKey() {
    try {
        const DeviceInfoModel info = co_await _deviceInfo->collectDeviceInfoWithoutContext();
        const QString deviceUuid = info.deviceUuid.value_or(QString());
        const QString platform = info.platform;

        // Stays null for a platform not named here, in which case the whole platformInfo is used
        // as the id.
        const char* entry = nullptr;
        if (platform == QLatin1String("android"))
            entry = "fingerprint";
        else if (platform == QLatin1String("ios"))
            entry = "identifierForVendor";
        else if (platform == QLatin1String("windows"))
            entry = "deviceUuid";
        else if (platform == QLatin1String("macos"))
            entry = "systemGUID";
        else if (platform == QLatin1String("linux"))
            entry = "machineId";
        QString platformId;
        if (platform == QLatin1String("web")) {
            platformId = co_await _deviceInfo->getPlatformDeviceUuid(platform, info.platformInfo);
        } else if (entry) {
            // A named entry that is missing leaves platformId empty and the key is still made; the
            // salt keeps it unique.
            if (info.platformInfo.is_object() && info.platformInfo.contains(entry)) {
                // A value that is not a string goes in as its JSON text, so the number 42 becomes
                // "42".
                const Json& v = info.platformInfo.at(entry);
                platformId = QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
            }
        } else {
            platformId = QString::fromStdString(info.platformInfo.dump());
        }

        // An entry that is missing or not a string gives the fallback: a numeric version 3 yields
        // "1.0.0".
        auto appEntry = [&](const char* key, const char* fallback) {
            if (info.appInfo.is_object() && info.appInfo.contains(key) && info.appInfo.at(key).is_string())
                return QString::fromStdString(info.appInfo.at(key).get<std::string>());
            return QString::fromLatin1(fallback);
        };
        const QString appVersion = appEntry("version", "1.0.0");
        const QString packageName = appEntry("packageName", "zelvar");

        // The salt enters the digest twice, as Base64 inside the text and as 16 raw bytes after
        // it.
        const QByteArray salt = crypto::randomBytes(16);
        const QString text = QStringLiteral("deviceUuid:") + deviceUuid + QStringLiteral("|platform:") + platform +
                             QStringLiteral("|platformId:") + platformId + QStringLiteral("|appVersion:") + appVersion +
                             QStringLiteral("|packageName:") + packageName + QStringLiteral("|timestamp:") +
                             microsNow() + QStringLiteral("|salt:") + base64::encode(salt);
        const QByteArray key = crypto::sha256(text.toUtf8() + salt);
        // The log gets the first eight characters of the device UUID, and neither the key nor the
        // salt.
        debugPrint(QStringLiteral("使用设备信息生成加密密钥: platform=") + platform + QStringLiteral(", deviceUuid=") +
                   deviceUuid.left(8) + QStringLiteral("..."));
        co_return key;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("生成设备特定密钥失败: ") +
                   failureText(e, "EncryptionKeyService._deviceSpecificKey"));
    }
    // A handler cannot contain co_await, so the fallback is awaited after the catch block has
    // ended.
    co_return co_await _fallbackKey();
}

// Used only as the material of a new database key, which is stored before it is used.
QCoro::Task<QByteArray> EncryptionKeyService::_fallbackKey() {
    // Prefers a fallback key already stored, then a new one that it stores. The exceptions thrown
    // inside this block are caught below and lead to the last-resort key, so a stored value that
    // cannot be used is left in place and not replaced.
    try {
        auto inspecting = _storage->inspect(kFallbackKey);
        const StoredValue stored = co_await inspecting;
        if (stored.state == StoredValue::State::present) {
            if (const auto key = keyFromText(stored.value)) co_return *key;
            throw FormatError(QStringLiteral("the stored fallback key is not a 32-byte key"));
        }
        if (stored.state == StoredValue::State::unreadable) throw DirectoryError(stored.problem);
        const QByteArray random = crypto::randomBytes(32);
        const QByteArray key = crypto::sha256(microsNow().toUtf8() + random);
        const QString keyText = base64::encode(key);
        auto writing = _storage->writeIfAbsent(kFallbackKey, keyText);
        const bool written = co_await writing;
        if (!written) {
            auto rereading = _storage->inspect(kFallbackKey);
            const StoredValue winner = co_await rereading;
            // The text alone decides here; the state of the value is not looked at.
            if (const auto other = keyFromText(winner.value)) co_return *other;
            throw DirectoryError(QStringLiteral("the fallback key stored meanwhile cannot be read"));
        }
        debugPrint(QStringLiteral("生成并保存回退加密密钥"));
        co_return key;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("生成回退密钥失败: ") + failureText(e));
    }
    // This key is not stored under the fallback name. It lasts because getOrCreateDatabaseKey
    // stores it as the database key before returning it.
    co_return crypto::sha256(_fallbackKeyPrefix.toUtf8() + QByteArray::number(now().millisecondsSinceEpoch()) +
                             crypto::randomBytes(32));
}

}  // namespace zelvar
