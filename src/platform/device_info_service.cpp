/*
 * Gathers the device description step by step and settles on an identity for the device. Both
 * public collect methods only decide where the screen size comes from and then hand over to
 * _collect(), which asks the source for each part. The identity comes last because it is looked up
 * in the platform map; when the map offers none, _localDeviceId() reads or creates one in secure
 * storage.
 */
#include "platform/device_info_service.h"

#include <QWindow>

#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "core/util/uuid_generator.h"

namespace zelvar {
namespace {

// Renaming this entry would give devices that rely on the saved ID a new identity.
const QString kLocalDeviceIdKey = QStringLiteral("local_device_id");

// The text under `key`; throws when it is absent or not text.
QString textEntry(const Json& map, const char* key) {
    // A map holding only "error", as _collect() makes after a failed platformInfo(), ends here for
    // want of an identity entry.
    if (!map.is_object() || !map.contains(key))
        throw TypeError(QStringLiteral("platform information has no \"%1\"").arg(QLatin1String(key)));
    const Json& v = map.at(key);
    if (!v.is_string())
        throw TypeError(QStringLiteral("platform information \"%1\" is not text").arg(QLatin1String(key)));
    return QString::fromStdString(v.get<std::string>());
}

}  // namespace

DeviceInfoService::DeviceInfoService(std::shared_ptr<const DeviceInfoSource> source,
                                     std::shared_ptr<SecureStorageService> storage)
    : _source(std::move(source)), _storage(std::move(storage)) {}

QCoro::Task<DeviceInfoModel> DeviceInfoService::collectDeviceInfo(const QWindow* context) {
    std::optional<ScreenInfo> screen;
    try {
        // The window is read before the first co_await and only its numbers are passed on, so the
        // pointer is not used after a suspension.
        if (context) {
            const double ratio = context->devicePixelRatio();
            // A window of 800 x 600 at ratio 1.5 gives 1200 x 900 and 240 dpi; int() cuts off
            // fractions.
            screen = ScreenInfo{int(context->width() * ratio), int(context->height() * ratio), 160.0 * ratio};
        }
    } catch (...) {
        // Zeros, not an empty optional: an empty one would make _collect() report the primary
        // screen instead of this window.
        screen = ScreenInfo{};
    }
    co_return co_await _collect(screen, "collectDeviceInfoWithContext失败: ");
}

QCoro::Task<DeviceInfoModel> DeviceInfoService::collectDeviceInfoWithoutContext() {
    const std::optional<ScreenInfo> noContext;
    co_return co_await _collect(noContext, "collectDeviceInfoWithoutContext失败: ");
}

// Each source call has its own handler, so one failing part gets a substitute while the others
// keep their real values. The outer handler covers what remains, such as platformName().
// failureLine is the log prefix that tells the two callers apart.
QCoro::Task<DeviceInfoModel> DeviceInfoService::_collect(std::optional<ScreenInfo> screen, const char* failureLine) {
    try {
        DeviceInfoModel m;
        m.platform = _source->platformName();
        if (screen) {
            m.screenInfo = *screen;
        } else {
            try {
                m.screenInfo = _source->primaryScreen();
            } catch (...) {
                m.screenInfo = {};
            }
        }
        try {
            m.platformInfo = _source->platformInfo();
        } catch (const std::exception& e) {
            m.platformInfo = Json::object({{"error", "Failed to get platform info: " + failureText(e).toStdString()}});
            debugPrint(QStringLiteral("获取平台信息失败 (") + m.platform + QStringLiteral("): ") + failureText(e) +
                       QLatin1Char('\n') + failureTrace("DeviceInfoService._collect"));
        }
        try {
            m.appInfo = _source->appInfo();
        } catch (...) {
            // Carries the same four keys as a successful result, so readers need no special case.
            m.appInfo = Json::object(
                {{"version", "unknown"}, {"build", "unknown"}, {"appName", "unknown"}, {"packageName", "unknown"}});
        }
        try {
            m.locale = _source->locale();
            if (m.locale.isEmpty()) m.locale = QStringLiteral("en_US");
        } catch (...) {
            m.locale = QStringLiteral("en_US");
        }
        // Must follow the steps above, since it works on the platform name and map they filled in.
        m.deviceUuid = co_await getPlatformDeviceUuid(m.platform, m.platformInfo);
        co_return m;
    } catch (const std::exception& e) {
        debugPrint(QString::fromUtf8(failureLine) + failureText(e, "DeviceInfoService._collect"));
    }
    co_return DeviceInfoModel::failureForm();
}

// Parameters are taken by value so that they live in the coroutine's frame across suspensions. A
// platform name not listed here leaves the ID empty and leads to the local one.
QCoro::Task<QString> DeviceInfoService::getPlatformDeviceUuid(QString platform, Json platformInfo) {
    std::optional<QString> id;
    try {
        if (platform == QLatin1String("windows")) {
            QString v = textEntry(platformInfo, "deviceId");
            // Strips the braces around a GUID: "{12AB-34}" becomes "12AB-34".
            v.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
            id = v;
        } else if (platform == QLatin1String("macos")) {
            id = textEntry(platformInfo, "systemGUID");
        } else if (platform == QLatin1String("linux")) {
            id = textEntry(platformInfo, "machineId");
        } else if (platform == QLatin1String("ios")) {
            id = textEntry(platformInfo, "identifierForVendor");
        } else if (platform == QLatin1String("ohos")) {
            id = textEntry(platformInfo, "odid");
        } else if (platform == QLatin1String("android")) {
            id = Tools::generateUuidFromFingerprint(textEntry(platformInfo, "fingerprint"));
        }
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("获取平台设备UUID失败: ") + failureText(e));
        id.reset();
    }
    // Empty text counts as no identity, for example a Windows deviceId of just "{}".
    if (id && !id->isEmpty()) co_return *id;
    co_return co_await _localDeviceId();
}

QCoro::Task<QString> DeviceInfoService::_localDeviceId() {
    try {
        const std::optional<QString> saved = co_await _storage->read(kLocalDeviceIdKey);
        // An empty saved value is treated like none and overwritten with a fresh ID.
        if (saved && !saved->isEmpty()) {
            debugPrint(QStringLiteral("从安全存储读取本地设备ID: ") + *saved);
            co_return *saved;
        }
        const QString fresh = UuidGenerator::generateV4();
        debugPrint(QStringLiteral("生成新的本地设备ID: ") + fresh);
        // The new ID is returned only once it is stored. If the write throws, it is given up for
        // the time-based text below, as it would not be found again in the next run.
        co_await _storage->write(kLocalDeviceIdKey, fresh);
        debugPrint(QStringLiteral("本地设备ID已保存到安全存储"));
        co_return fresh;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("获取或创建本地设备ID失败: ") + failureText(e, "DeviceInfoService._localDeviceId"));
    }
    // This form is not saved: a later call tries the storage again and may return a different ID.
    co_return QStringLiteral("local_device_") + QString::number(now().millisecondsSinceEpoch());
}

// Deterministic: the same fingerprint gives the same text in every run, so nothing has to be
// stored.
std::optional<QString> Tools::generateUuidFromFingerprint(const QString& fingerprint) {
    try {
        const QString h = QString::fromLatin1(crypto::sha256(fingerprint.toUtf8()).toHex());
        static const char* kVariant = "89ab";
        // Reduces the digit to one of the four that a UUID allows as variant: "e" is 14, 14 % 4 is
        // 2, and kVariant[2] is "a".
        const int d16 = QStringView(h).mid(16, 1).toInt(nullptr, 16);
        // Digits 12 and 16 of the hash are replaced by the version and variant digits; the other
        // 30 of the first 32 are copied in place, in groups of 8-4-4-4-12.
        return h.mid(0, 8) + QLatin1Char('-') + h.mid(8, 4) + QLatin1Char('-') + QLatin1Char('4') + h.mid(13, 3) +
               QLatin1Char('-') + QLatin1Char(kVariant[d16 % 4]) + h.mid(17, 3) + QLatin1Char('-') + h.mid(20, 12);
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("从fingerprint生成UUID失败: ") + failureText(e));
        return std::nullopt;
    }
}

}  // namespace zelvar
