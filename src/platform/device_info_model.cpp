/*
 * Turns the device description into JSON and supplies the fixed description used when collecting
 * fails. toString() prints what toJson() builds, and toJson() passes the platform map through the
 * recursive jsonSafe().
 */
#include "platform/device_info_model.h"

namespace zelvar {

// The screen stays at zeros and the missing UUID becomes null in toJson(), so the failure form has
// the same top-level keys as a normal one.
DeviceInfoModel DeviceInfoModel::failureForm() {
    DeviceInfoModel m;
    m.platform = QStringLiteral("unknown");
    m.platformInfo = Json::object({{"error", "Failed to collect device info"}});
    m.appInfo = Json::object({{"version", "1.0.0"}, {"build", "1"}});
    m.screenInfo = {};
    m.locale = QStringLiteral("en_US");
    m.deviceUuid = std::nullopt;
    return m;
}

Json DeviceInfoModel::jsonSafe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = jsonSafe(it.value());
        return out;
    }
    case Json::value_t::array: {
        Json out = Json::array();
        for (const auto& v : value) out.push_back(jsonSafe(v));
        return out;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        // dump() gives a text that is then stored as a string: binary bytes 1 and 2 become the
        // string {"bytes":[1,2],"subtype":null}.
        return Json(value.dump());
    default:
        return value;
    }
}

Json DeviceInfoModel::toJson() const {
    Json j = Json::object();
    j["platform"] = toUtf8(platform);
    j["platformInfo"] = jsonSafe(platformInfo);
    j["appInfo"] = appInfo;
    j["screenInfo"] = Json::object({{"width", screenInfo.width}, {"height", screenInfo.height}, {"dpi", screenInfo.dpi}});
    j["locale"] = toUtf8(locale);
    // Written as null rather than left out, so a reader finds the key in both cases.
    j["deviceUuid"] = deviceUuid ? Json(toUtf8(*deviceUuid)) : Json(nullptr);
    return j;
}

QString DeviceInfoModel::toString() const { return prettyJson(toJson()); }

}  // namespace zelvar
