#pragma once
// The description of this device that the web service receives at registration.
#include <QString>
#include <optional>

#include "core/records/json.h"

namespace zelvar {

struct ScreenInfo {
    int width = 0;   // physical pixels
    int height = 0;  // physical pixels
    double dpi = 0.0;
};

struct DeviceInfoModel {
    QString platform;                   // "linux"; "unknown" in the failure form
    Json platformInfo = Json::object();  // what the operating system tells about the machine
    Json appInfo = Json::object();       // "version", "build", "appName", "packageName"
    ScreenInfo screenInfo;
    QString locale;                     // underscore form, "en_US"
    std::optional<QString> deviceUuid;  // nothing in the failure form

    // The form returned when collecting fails as a whole.
    static DeviceInfoModel failureForm();

    // {"platform", "platformInfo", "appInfo", "screenInfo", "locale", "deviceUuid"} in this
    // order; platformInfo goes through jsonSafe.
    Json toJson() const;
    // The JSON with an indentation of two spaces.
    QString toString() const;

    // Values that JSON cannot hold become their text form; lists and maps are converted
    // element by element. (With nlohmann values every element is already JSON; binary
    // values and discarded values become text.)
    static Json jsonSafe(const Json& value);
};

}  // namespace zelvar
