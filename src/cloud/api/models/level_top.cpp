/*
 * Reads leaderboard pages and writes them back as JSON. LevelTop::fromJson reads the rows through
 * RemoteBattlefront::fromJson, which leaves rank and localBattlefront empty because they are not
 * taken from the reply. The caller fills them with copyWith, and toJson then writes them with
 * values derived from the local copy.
 */
#include "cloud/api/models/level_top.h"

#include "core/records/json_read.h"
#include "core/util/errors.h"

namespace zelvar {

// An empty field in the changes means keep, so a value can be set or replaced but not cleared:
// with rank 11 and only localBattlefront given, the rank stays 11.
RemoteBattlefront RemoteBattlefront::copyWith(const Changes& c) const {
    RemoteBattlefront r = *this;
    if (c.rank) r.rank = c.rank;
    if (c.localBattlefront) r.localBattlefront = c.localBattlefront;
    return r;
}

RemoteBattlefront RemoteBattlefront::fromJson(const Json& j) {
    const char* rec = "RemoteBattlefront";
    const JsonReader r(j, rec);
    RemoteBattlefront b;
    b.uuid = r.text("uuid");
    b.name = r.text("name");
    b.description = r.optionalText("description");
    // Absent, 0 and every unknown code read as allBlind.
    b.miningMethod = battlefrontMiningMethodFromCode(r.optionalInteger64("miningMethod").value_or(0));
    b.latestLevel = r.integer("latestLevel");
    b.createdAt = r.optionalDateTime("createdAt");
    b.lastSyncAt = r.optionalDateTime("lastSyncAt");
    b.lastUpdated = r.optionalDateTime("lastUpdated");
    b.deviceBrief = DeviceBrief::fromJson(r.object("deviceBrief"));
    return b;
}

Json RemoteBattlefront::toJson() const {
    Json j = Json::object();
    j["uuid"] = toUtf8(uuid);
    j["name"] = toUtf8(name);
    if (description) j["description"] = toUtf8(*description);
    j["deviceBrief"] = deviceBrief.toJson();
    j["latestLevel"] = latestLevel;
    if (rank) j["rank"] = *rank;
    if (createdAt) j["createdAt"] = createdAt->toIso8601();
    if (lastUpdated) j["lastUpdated"] = lastUpdated->toIso8601();
    if (lastSyncAt) j["lastSyncAt"] = lastSyncAt->toIso8601();
    if (localBattlefront) j["localBattlefront"] = localBattlefront->toJson();
    j["isParticipated"] = isParticipated();
    // Does not depend on isParticipated: a replay copy at level 12 gives isParticipated false but
    // userMaxLevel 12. Without a local copy they are false and 0.
    j["userMaxLevel"] = localBattlefront ? localBattlefront->latestLevel : 0;
    return j;
}

LevelTop LevelTop::fromJson(const Json& j) {
    const char* rec = "LevelTop";
    const JsonReader r(j, rec);
    LevelTop t;
    for (const Json& e : r.array("items")) {
        // A bad row fails the page instead of being skipped, since the rank is worked out from the
        // row's index: on page 2, index 0 is rank 11 and index 1 is rank 12. Dropping a row would
        // shift those after it.
        if (!e.is_object()) throw TypeError(QStringLiteral("LevelTop: an element of \"items\" is not an object"));
        t.items.push_back(RemoteBattlefront::fromJson(e));
    }
    t.total = r.integer("total");
    t.page = r.integer("page");
    t.limit = r.integer("limit");
    t.totalPages = r.integer("totalPages");
    return t;
}

Json LevelTop::toJson() const {
    Json j = Json::object();
    Json list = Json::array();
    for (const auto& b : items) list.push_back(b.toJson());
    j["items"] = list;
    j["total"] = total;
    j["page"] = page;
    j["limit"] = limit;
    j["totalPages"] = totalPages;
    return j;
}

}  // namespace zelvar
