/*
 * Reads and writes a map summary with the briefs of the games played on it. The map's own fields
 * are required, while its list of briefs is read leniently, so a missing or odd list still gives a
 * usable map. Each brief is itself read strictly and carries the device that made it.
 */
#include "cloud/api/models/map_brief.h"

#include "core/records/json_read.h"
#include "core/util/debug_print.h"

namespace zelvar {

GameRecordBrief GameRecordBrief::fromJson(const Json& j) {
    const char* rec = "GameRecordBrief";
    const JsonReader r(j, rec);
    GameRecordBrief b;
    b.uuid = r.text("uuid");
    b.deviceBrief = DeviceBrief::fromJson(r.object("deviceBrief"));
    b.durationSeconds = r.integer64("durationSeconds");
    b.totalActions = r.integer("totalActions");
    // Kept as the server's plain number, with no range check or conversion to an enum.
    b.miningMethod = r.integer("miningMethod");
    b.startTime = r.dateTime("startTime");
    b.endTime = r.dateTime("endTime");
    return b;
}

Json GameRecordBrief::toJson() const {
    Json j = Json::object();
    j["uuid"] = toUtf8(uuid);
    j["deviceBrief"] = deviceBrief.toJson();
    j["durationSeconds"] = durationSeconds;
    j["totalActions"] = totalActions;
    j["miningMethod"] = miningMethod;
    j["startTime"] = startTime.toIso8601();
    j["endTime"] = endTime.toIso8601();
    return j;
}

MapBrief MapBrief::fromJson(const Json& j) {
    const JsonReader r(j, "MapBrief");
    MapBrief m;
    m.uuid = r.text("uuid");
    m.level = r.integer("level");
    m.mineCount = r.integer("mineCount");
    m.width = r.integer("width");
    m.height = r.integer("height");
    m.completedAt = r.dateTime("completedAt");
    // A missing field and a value of the wrong type, null included, both leave the list empty; the
    // debug lines tell the cases apart.
    const auto it = j.find("gameRecordBriefs");
    if (it == j.end()) {
        debugPrint(QStringLiteral("MapBrief.fromJson: no gameRecordBriefs field"));
    } else if (!it->is_array()) {
        debugPrint(QStringLiteral("MapBrief.fromJson: gameRecordBriefsData is unexpected type: ") + jsonTypeName(*it));
    } else {
        for (const Json& e : *it) {
            if (!e.is_object()) {
                debugPrint(QStringLiteral("MapBrief.fromJson: gameRecordData is not Map, type: ") + jsonTypeName(e));
                continue;
            }
            // Leniency ends here: an element that is an object but lacks a required key throws and
            // fails the whole MapBrief. So [5, {valid brief}] gives one brief, while [{}] throws.
            m.gameRecordBriefs.push_back(GameRecordBrief::fromJson(e));
        }
    }
    return m;
}

Json MapBrief::toJson() const {
    Json j = Json::object();
    j["uuid"] = toUtf8(uuid);
    j["level"] = level;
    j["mineCount"] = mineCount;
    j["width"] = width;
    j["height"] = height;
    j["completedAt"] = completedAt.toIso8601();
    // Written even when empty, so reading it back does not log a missing field.
    Json records = Json::array();
    for (const auto& b : gameRecordBriefs) records.push_back(b.toJson());
    j["gameRecordBriefs"] = records;
    return j;
}

}  // namespace zelvar
