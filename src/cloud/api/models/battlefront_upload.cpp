/*
 * Writes an upload and its result as JSON, with empty lists written as [] and not null.
 */
#include "cloud/api/models/battlefront_upload.h"

namespace zelvar {

Json BattlefrontUploadData::toJson() const {
    Json j = Json::object();
    j["battlefront"] = battlefront.toJson();
    Json m = Json::array();
    for (const auto& map : maps) m.push_back(map.toJson());
    j["maps"] = m;
    Json r = Json::array();
    for (const auto& record : records) r.push_back(record.toJson());
    j["records"] = r;
    j["isPartial"] = isPartial;
    return j;
}

// Uses the same three keys that uploadBattlefront looks for in the server's reply, so the two need
// to change together.
Json BattlefrontUploadResult::toJson() const {
    Json j = Json::object();
    j["battlefrontUuid"] = toUtf8(battlefrontUuid);
    Json m = Json::array();
    for (const auto& u : mapUuids) m.push_back(toUtf8(u));
    j["mapUuids"] = m;
    Json r = Json::array();
    for (const auto& u : recordUuids) r.push_back(toUtf8(u));
    j["recordUuids"] = r;
    return j;
}

}  // namespace zelvar
