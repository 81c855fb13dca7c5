/*
 * Reads a battlefront with its map briefs grouped by level, and writes the same shape back.
 * fromJson reads the required fields first, lets a device that is no object or an unreadable sync
 * date pass as absent, and ends with the level table, where a bad key or list throws and an
 * element that is no object is skipped.
 */
#include "cloud/api/models/remote_battlefront_detail.h"

#include "core/records/json_read.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"

namespace zelvar {

RemoteBattlefrontDetail RemoteBattlefrontDetail::fromJson(const Json& j) {
    const JsonReader r(j, "RemoteBattlefrontDetail");
    RemoteBattlefrontDetail d;
    d.uuid = r.text("uuid");
    d.name = r.text("name");
    d.createdAt = r.dateTime("createdAt");
    d.lastUpdated = r.dateTime("lastUpdated");
    d.latestLevel = r.integer("latestLevel");
    d.description = r.optionalText("description");

    const auto device = j.find("deviceBrief");
    if (device != j.end() && device->is_object()) d.deviceBrief = DeviceBrief::fromJson(*device);

    const auto sync = j.find("lastSyncAt");
    if (sync != j.end() && !sync->is_null()) {
        // A ZelvarError here leaves lastSyncAt empty and the read goes on; other exception types
        // still reach the caller.
        try {
            d.lastSyncAt = r.optionalDateTime("lastSyncAt");
        } catch (const ZelvarError& e) {
            debugPrint(QStringLiteral("RemoteBattlefrontDetail.fromJson: failed to parse lastSyncAt: ") + e.toString());
        }
    }

    const auto briefs = j.find("mapBriefs");
    if (briefs == j.end() || !briefs->is_object()) {
        const QString type = briefs == j.end() ? QStringLiteral("null") : jsonTypeName(*briefs);
        debugPrint(QStringLiteral("RemoteBattlefrontDetail.fromJson: mapBriefsData is not Map, type: ") + type);
        // Returning here skips just the level table, because every other field has been handled by
        // now; a new field has to be read above this point.
        return d;
    }
    for (auto it = briefs->begin(); it != briefs->end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        bool ok = false;
        const int level = key.toInt(&ok);
        if (!ok) throw TypeError(QStringLiteral("RemoteBattlefrontDetail: mapBriefs key \"%1\" is not a level").arg(key));
        if (!it.value().is_array())
            throw TypeError(QStringLiteral("RemoteBattlefrontDetail: mapBriefs of level %1 is not an array").arg(key));
        std::vector<MapBrief> maps;
        for (const Json& e : it.value()) {
            if (!e.is_object()) {
                debugPrint(QStringLiteral("RemoteBattlefrontDetail.fromJson: mapData is not Map for level %1, type: %2")
                               .arg(key, jsonTypeName(e)));
                continue;
            }
            maps.push_back(MapBrief::fromJson(e));
        }
        // Checked before the slot is looked up, since operator[] would create an empty level.
        if (maps.empty()) continue;
        // Two keys can give the same level, such as "1" and "01", so the maps are appended to the
        // slot and not assigned.
        auto& slot = d.mapBriefs[level];
        slot.insert(slot.end(), maps.begin(), maps.end());
    }
    return d;
}

Json RemoteBattlefrontDetail::toJson() const {
    Json j = Json::object();
    j["uuid"] = toUtf8(uuid);
    j["deviceBrief"] = deviceBrief ? deviceBrief->toJson() : Json(nullptr);
    j["name"] = toUtf8(name);
    if (description) j["description"] = toUtf8(*description);
    j["createdAt"] = createdAt.toIso8601();
    j["lastUpdated"] = lastUpdated.toIso8601();
    j["latestLevel"] = latestLevel;
    if (lastSyncAt) j["lastSyncAt"] = lastSyncAt->toIso8601();
    Json levels = Json::object();
    for (const auto& [level, maps] : mapBriefs) {
        Json list = Json::array();
        for (const auto& m : maps) list.push_back(m.toJson());
        levels[std::to_string(level)] = list;
    }
    // Written even without levels, as an empty object, which fromJson accepts without its debug
    // line.
    j["mapBriefs"] = levels;
    return j;
}

}  // namespace zelvar
