/*
 * Reads a battlefront with its game records and maps from the web service's JSON, and writes such
 * JSON back. RemoteBattlefrontData::fromJson hands the nested objects to DeviceBrief,
 * GameRecordData and MapData, and what their exceptions do depends on the list: a game record that
 * fails is dropped, while a map that fails ends the whole read. Fields are filled into a local
 * value that is returned at the end, so a caller gets no half-read result after an exception.
 */
#include "cloud/api/models/remote_battlefront_data.h"

#include "core/records/json_read.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "cloud/api/api_support.h"

namespace zelvar {

GameRecordData GameRecordData::fromJson(const Json& j) {
    const char* rec = "GameRecordData";
    const JsonReader r(j, rec);
    GameRecordData g;
    g.uuid = r.text("uuid");
    if (const auto device = r.optionalObject("deviceBrief")) g.deviceBrief = DeviceBrief::fromJson(*device);
    g.durationSeconds = r.integer64("durationSeconds");
    g.totalActions = r.integer("totalActions");
    g.miningMethod = r.integer("miningMethod");
    g.startTime = r.dateTime("startTime");
    g.endTime = r.dateTime("endTime");
    g.mapUuid = r.text("mapUuid");
    // An exception from one action ends the read of this record, so no record is kept with part of
    // its actions.
    for (const Json& a : r.array("actions")) g.actions.push_back(GameAction::fromJson(a));
    if (const auto map = r.optionalObject("mapData")) (void)MapData::fromJson(*map);
    return g;
}

// Writes a shorter form than fromJson reads: mapUuid and the actions are left out, so the output
// is no full copy of the record.
Json GameRecordData::toJson() const {
    Json j = Json::object();
    j["uuid"] = toUtf8(uuid);
    j["deviceBrief"] = deviceBrief ? deviceBrief->toJson() : Json(nullptr);
    j["durationSeconds"] = durationSeconds;
    j["totalActions"] = totalActions;
    j["miningMethod"] = miningMethod;
    j["startTime"] = startTime.toIso8601();
    j["endTime"] = endTime.toIso8601();
    return j;
}

RemoteBattlefrontData RemoteBattlefrontData::fromJson(const Json& j) {
    const char* rec = "RemoteBattlefrontData";
    const JsonReader r(j, rec);
    RemoteBattlefrontData d;
    d.uuid = r.text("uuid");
    d.name = r.text("name");
    d.description = r.optionalText("description");
    d.createdAt = r.dateTime("createdAt");
    d.lastUpdated = r.dateTime("lastUpdated");
    d.latestLevel = r.integer("latestLevel");
    d.lastSyncAt = r.optionalDateTime("lastSyncAt");
    if (const auto device = r.optionalObject("deviceBrief")) d.deviceBrief = DeviceBrief::fromJson(*device);

    const auto records = j.find("gameRecords");
    if (records != j.end() && !records->is_null()) {
        // Absent or null means no records, but another type than an array throws and loses the
        // battlefront, unlike one bad element inside the list.
        if (!records->is_array()) throw TypeError(QStringLiteral("RemoteBattlefrontData: key \"gameRecords\" is not an array"));
        for (const Json& e : *records) {
            if (e.is_null()) continue;
            if (!e.is_object()) {
                debugPrint(QStringLiteral("Game record is not a Map: ") + compactJson(e));
                continue;
            }
            // The try sits inside the loop, so of three records whose second one fails the list
            // gets the first and the third.
            try {
                d.gameRecords.push_back(GameRecordData::fromJson(e));
            } catch (const std::exception&) {
                debugPrint(QStringLiteral("Failed to parse game record: ") + api::failureText(std::current_exception()));
                debugPrint(QStringLiteral("Stack trace: ") + api::stackTrace());
                debugPrint(QStringLiteral("Record data: ") + compactJson(e));
            }
        }
    }
    const auto maps = j.find("maps");
    if (maps != j.end() && !maps->is_null()) {
        if (!maps->is_array()) throw TypeError(QStringLiteral("RemoteBattlefrontData: key \"maps\" is not an array"));
        for (const Json& e : *maps) d.maps.push_back(MapData::fromJson(e));
    }
    return d;
}

Json RemoteBattlefrontData::toJson() const {
    Json j = Json::object();
    j["uuid"] = toUtf8(uuid);
    j["name"] = toUtf8(name);
    if (description) j["description"] = toUtf8(*description);
    j["createdAt"] = createdAt.toIso8601();
    j["lastUpdated"] = lastUpdated.toIso8601();
    j["latestLevel"] = latestLevel;
    if (lastSyncAt) j["lastSyncAt"] = lastSyncAt->toIso8601();
    if (deviceBrief) j["deviceBrief"] = deviceBrief->toJson();
    // An empty list leaves the key out, which fromJson reads back as an empty list.
    if (!gameRecords.empty()) {
        Json list = Json::array();
        for (const auto& g : gameRecords) list.push_back(g.toJson());
        j["gameRecords"] = list;
    }
    if (!maps.empty()) {
        Json list = Json::array();
        for (const auto& m : maps) {
            Json mj = m.toJson();
            // Set here on top of what MapData writes, so the map's link to its battlefront is in
            // the output in either case.
            mj["battlefrontUuid"] = toUtf8(m.battlefrontUuid);
            list.push_back(mj);
        }
        j["maps"] = list;
    }
    return j;
}

}  // namespace zelvar
