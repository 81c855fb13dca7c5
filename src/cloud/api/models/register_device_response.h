#pragma once
#include <QString>
#include <optional>

#include "core/records/json.h"

namespace zelvar {

// What the web service answers to a registration (the token comes in a reply header).
struct RegisterDeviceResponse {
    QString deviceUuid;
    std::optional<QString> nickname;

    Json toJson() const {
        Json j = Json::object();
        j["deviceUuid"] = toUtf8(deviceUuid);
        j["nickname"] = nickname ? Json(toUtf8(*nickname)) : Json(nullptr);
        return j;
    }
};

}  // namespace zelvar
