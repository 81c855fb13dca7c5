/*
 * Reads and writes the device description embedded in remote battlefronts and game record briefs.
 */
#include "cloud/api/models/device_brief.h"

#include "core/records/json_read.h"

namespace zelvar {

DeviceBrief DeviceBrief::fromJson(const Json& j) {
    const JsonReader r(j, "DeviceBrief");
    DeviceBrief d;
    d.isMe = r.boolean("isMe");
    d.platform = r.text("platform");
    d.locale = r.text("locale");
    d.nickname = r.optionalText("nickname");
    return d;
}

Json DeviceBrief::toJson() const {
    Json j = Json::object();
    j["isMe"] = isMe;
    j["platform"] = toUtf8(platform);
    j["locale"] = toUtf8(locale);
    // Left out only when unset; an empty nickname is still written, so the two states stay
    // distinct.
    if (nickname) j["nickname"] = toUtf8(*nickname);
    return j;
}

}  // namespace zelvar
