#pragma once
// The machine as Linux describes it, without personal data (no user name):
//
//   "machineId"               this application's ID of the machine: HMAC-SHA256 of a fixed
//                             application ID under the 128-bit /etc/machine-id (or the file
//                             that ZELVAR_MACHINE_ID_FILE names), cut to 128 bits
//                             and shaped as a version-4 UUID (the way systemd derives
//                             application-specific machine IDs). The raw machine ID is
//                             confidential to the host and never leaves this file.
//                             Absent when the machine has no valid machine ID.
//   "osName", "osVersion", "osPrettyName"   NAME, VERSION_ID, PRETTY_NAME of os-release
//   "hostName", "numberOfCores", "systemMemoryInMegabytes"
#include <QStringList>

#include "platform/device_info_service.h"

namespace zelvar {

class LinuxDeviceInfoSource final : public DeviceInfoSource {
public:
    struct Options {
        QStringList machineIdFiles = defaultMachineIdFiles();
        QStringList osReleaseFiles{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")};
    };
    LinuxDeviceInfoSource() : LinuxDeviceInfoSource(Options{}) {}
    explicit LinuxDeviceInfoSource(Options options) : _options(std::move(options)) {}

    QString platformName() const override { return QStringLiteral("linux"); }
    Json platformInfo() const override;
    Json appInfo() const override;
    ScreenInfo primaryScreen() const override;
    QString locale() const override;

    // The file that ZELVAR_MACHINE_ID_FILE names when it is set (then only that one: a second
    // installation on one machine poses as another device), else /etc/machine-id and the
    // D-Bus copy.
    static QStringList defaultMachineIdFiles();

    // The application-specific machine ID for a machine-id text (32 hex digits); nullopt
    // when the text is not a valid machine ID.
    static std::optional<QString> appSpecificMachineId(const QByteArray& machineIdText);

private:
    Options _options;
};

}  // namespace zelvar
