/*
 * Converts the sync-info request and reply to and from JSON. The request is only written here,
 * while the reply and its items go both ways. Reading is strict: one bad item fails the whole
 * reply.
 */
#include "cloud/api/models/battlefront_sync_info.h"

#include "core/records/json_read.h"
#include "core/util/errors.h"

namespace zelvar {

RemoteBattlefrontSyncInfo RemoteBattlefrontSyncInfo::fromJson(const Json& j) {
    const JsonReader r(j, "RemoteBattlefrontSyncInfo");
    RemoteBattlefrontSyncInfo s;
    s.uuid = r.text("uuid");
    s.name = r.text("name");
    // The one field that may be missing; the others are read as required.
    s.description = r.optionalText("description");
    s.latestLevel = r.integer("latestLevel");
    s.lastSyncAt = r.dateTime("lastSyncAt");
    return s;
}

Json RemoteBattlefrontSyncInfo::toJson() const {
    Json j = Json::object();
    j["uuid"] = toUtf8(uuid);
    j["name"] = toUtf8(name);
    // The key is left out when there is no description, and fromJson reads that back as no
    // description.
    if (description) j["description"] = toUtf8(*description);
    j["latestLevel"] = latestLevel;
    j["lastSyncAt"] = lastSyncAt.toIso8601();
    return j;
}

Json BattlefrontSyncInfoRequest::toJson() const {
    // Starting from an array matters for an empty list, which is written as [] where a default
    // Json would be null.
    Json list = Json::array();
    for (const auto& u : battlefrontUuids) list.push_back(toUtf8(u));
    Json j = Json::object();
    j["battlefrontUuids"] = list;
    return j;
}

BattlefrontSyncInfoResponse BattlefrontSyncInfoResponse::fromJson(const Json& j) {
    BattlefrontSyncInfoResponse r;
    for (const Json& e : JsonReader(j, "BattlefrontSyncInfoResponse").array("items")) {
        if (!e.is_object()) throw TypeError(QStringLiteral("BattlefrontSyncInfoResponse: an item is not an object"));
        r.items.push_back(RemoteBattlefrontSyncInfo::fromJson(e));
    }
    return r;
}

Json BattlefrontSyncInfoResponse::toJson() const {
    Json list = Json::array();
    for (const auto& i : items) list.push_back(i.toJson());
    Json j = Json::object();
    j["items"] = list;
    return j;
}

}  // namespace zelvar
