/*
 * Gathers facts about the host from small system files, sysconf and Qt, and returns them as JSON
 * objects and plain values. platformInfo tries the configured machine ID files in turn, passes
 * their text through appSpecificMachineId so that only a derived ID gets out, and then merges in
 * the os-release fields. A machine ID, os-release field or memory size that cannot be obtained is
 * left out of the object. Nothing is cached, so each call reads its sources again.
 */
#include "platform/linux_device_info_source.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <unistd.h>

#include "core/util/app_version.h"

namespace zelvar {
namespace {

// Zelvar's application ID for deriving its machine ID (a constant, not a secret).
constexpr unsigned char kAppId[16] = {0x5c, 0x1e, 0x8a, 0x47, 0x9d, 0x02, 0x4b, 0x6f,
                                      0xa3, 0x71, 0x0e, 0xc4, 0x28, 0xb9, 0x5d, 0x13};

// KEY=value lines; values may be quoted with " or '.
std::map<QString, QString> readOsRelease(const QStringList& files) {
    // The first file that opens decides, even when it holds no usable line; later paths serve only
    // when the earlier ones cannot be opened.
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        std::map<QString, QString> fields;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            const int eq = line.indexOf(QLatin1Char('='));
            // Skips lines without "=" and lines whose key would be empty.
            if (eq <= 0) continue;
            QString value = line.mid(eq + 1);
            // The size check keeps a value that is one lone quote from counting as both its
            // opening and its closing quote.
            if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            value.replace(QLatin1String("\\\""), QLatin1String("\"")).replace(QLatin1String("\\\\"), QLatin1String("\\"));
            // When a key occurs twice, the later line wins.
            fields[line.left(eq)] = value;
        }
        return fields;
    }
    return {};
}

}  // namespace

QStringList LinuxDeviceInfoSource::defaultMachineIdFiles() {
    const QString chosen = qEnvironmentVariable("ZELVAR_MACHINE_ID_FILE");
    if (!chosen.isEmpty()) return {chosen};
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

std::optional<QString> LinuxDeviceInfoSource::appSpecificMachineId(const QByteArray& machineIdText) {
    const QByteArray text = machineIdText.trimmed().toLower();
    // The length and digit checks come before fromHex because that function skips invalid
    // characters silently; after them raw is exactly 16 bytes.
    if (text.size() != 32) return std::nullopt;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    const QByteArray raw = QByteArray::fromHex(text);
    if (raw.count('\0') == raw.size()) return std::nullopt;  // all zero: not a machine ID
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The machine ID is the HMAC key and the application ID the message, so the result does not
    // reveal the machine ID. SHA-256 yields 32 bytes, of which the first 16 are kept.
    if (!HMAC(EVP_sha256(), raw.constData(), int(raw.size()), kAppId, sizeof kAppId, mac, &len) || len < 16)
        return std::nullopt;
    QByteArray id(reinterpret_cast<const char*>(mac), 16);
    // Sets the UUID version in the high half of byte 6 (0xAB becomes 0x4B) and the variant in the
    // top two bits of byte 8 (0xFF becomes 0xBF).
    id[6] = char((id[6] & 0x0F) | 0x40);
    id[8] = char((id[8] & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(id.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

Json LinuxDeviceInfoSource::platformInfo() const {
    Json info = Json::object();
    for (const QString& path : _options.machineIdFiles) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        // 64 bytes hold the 32 digits and a line end, and they bound the read if the path names
        // something large. A file with invalid text does not end the search; the next one is
        // tried.
        if (const auto id = appSpecificMachineId(f.read(64))) {
            info["machineId"] = id->toStdString();
            break;
        }
    }
    const auto os = readOsRelease(_options.osReleaseFiles);
    auto osField = [&](const char* jsonKey, const char* field) {
        const auto it = os.find(QLatin1String(field));
        if (it != os.end()) info[jsonKey] = it->second.toStdString();
    };
    osField("osName", "NAME");
    osField("osVersion", "VERSION_ID");
    osField("osPrettyName", "PRETTY_NAME");
    info["hostName"] = QSysInfo::machineHostName().toStdString();
    info["numberOfCores"] = QThread::idealThreadCount();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for an unknown value. The product is formed in long long so that it does
    // not overflow where long has 32 bits: 4194304 pages of 4096 bytes give 16384.
    if (pages > 0 && pageSize > 0)
        info["systemMemoryInMegabytes"] = static_cast<long long>(pages) * pageSize / (1024 * 1024);
    return info;
}

Json LinuxDeviceInfoSource::appInfo() const {
    return Json::object({{"version", appVersion().toStdString()},
                         {"build", QString::number(appBuildNumber()).toStdString()},
                         {"appName", "Zelvar"},
                         {"packageName", "zelvar"}});
}

ScreenInfo LinuxDeviceInfoSource::primaryScreen() const {
    // Screens exist only under a QGuiApplication; a console program gets the default ScreenInfo.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const double ratio = screen->devicePixelRatio();
    const QSize size = screen->size();
    // Qt reports logical pixels, so 1920 x 1080 at ratio 1.5 becomes 2880 x 1620 with 240 as the
    // third value.
    return {int(size.width() * ratio), int(size.height() * ratio), 160.0 * ratio};
}

QString LinuxDeviceInfoSource::locale() const {
    const QString name = QLocale::system().name();
    if (name.isEmpty() || name == QLatin1String("C")) return QStringLiteral("en_US");
    return name;
}

}  // namespace zelvar
