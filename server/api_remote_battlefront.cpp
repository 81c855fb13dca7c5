// Another player's battlefront: GET /battlefront/UUID/detail, /all and /map/LEVEL/INDEX.
#include <map>
#include "api.h"
#include "api_common.h"
#include "api_json.h"

namespace zelvar::server {
namespace {

// Repeats the identifier in the message only when it has an identifier's form; other text from the
// path is not echoed.
Refusal battlefrontNotFound(const QString& uuid) {
    return Refusal{
        404, QStringLiteral("战线数据不存在: ") + (isEntityUuid(uuid) ? uuid : QStringLiteral("(invalid identifier)"))};
}

}  // namespace

Json Api::_deviceBrief(const QString& owner, const Caller& c) {
    return DeviceBriefOf{_data.deviceBrief(owner), owner == c.deviceUuid};
}

// An identifier of the wrong form counts as not found, without a query.
std::optional<BattlefrontHead> Api::_battlefront(const QString& uuid) {
    if (!isEntityUuid(uuid)) return std::nullopt;
    return _data.battlefront(uuid);
}

// Gives the battlefront's own fields with the owner's brief already inside, and the brief once
// more by itself, because the callers repeat it in each record. An unknown battlefront ends the
// request with 404 here, so the callers need no check.
Api::OwnedHead Api::_ownedHead(const QString& uuid, const Caller& c) {
    const auto head = _battlefront(uuid);
    if (!head) throw battlefrontNotFound(uuid);
    OwnedHead owned{.data = *head, .device = _deviceBrief(head->owner, c)};
    owned.data["deviceBrief"] = owned.device;
    return owned;
}

ApiReply Api::_detail(const QString& uuid, const Caller& c) {
    auto [data, device] = _ownedHead(uuid, c);
    std::vector<Json> mapList;
    for (const MapBriefRow& row : _data.mapBriefs(uuid)) mapList.push_back(row);
    std::map<QString, Json*> byMap;
    // The index points into mapList, so the list must be complete before this loop and must not
    // grow after it: a reallocation would leave the pointers dangling.
    for (Json& m : mapList) byMap[QString::fromStdString(m["uuid"].get<std::string>())] = &m;
    for (const RecordRow& g : _data.records(uuid, false)) {
        const auto it = byMap.find(g.mapUuid);
        // Unfinished records, and those whose map is not in the list, stay out of the detail.
        if (it == byMap.end() || !g.endTime) continue;
        (*it->second)["gameRecordBriefs"].push_back(RecordBrief{g, device});
    }
    Json briefs = Json::object();
    for (const Json& m : mapList) {
        // JSON keys are texts, so level 3 is grouped under "3". The maps are copied here, which is
        // why the records had to be added to them before.
        const std::string level = std::to_string(m["level"].get<int>());
        if (!briefs.contains(level)) briefs[level] = Json::array();
        briefs[level].push_back(m);
    }
    data["mapBriefs"] = briefs;
    return okReply(data);
}

ApiReply Api::_all(const QString& uuid, const Caller& c) {
    auto [data, device] = _ownedHead(uuid, c);
    Json records = Json::array();
    for (const RecordRow& g : _data.records(uuid, true)) {
        if (!g.endTime) continue;
        Json j = RecordBrief{g, device};
        j["mapUuid"] = toUtf8(g.mapUuid);
        // The actions are stored as JSON text and parsed here, so that the reply nests them as
        // JSON and not as a quoted string. Text that does not parse throws.
        j["actions"] = Json::parse(g.actions.toStdString());
        records.push_back(std::move(j));
    }
    data["gameRecords"] = records;
    Json maps = Json::array();
    for (const StoredMapRow& m : _data.maps(uuid)) maps.push_back(MapOfBattlefront{m, uuid});
    data["maps"] = maps;
    return okReply(data);
}

// The caller is not used: the map is the same for whoever asks.
ApiReply Api::_map(const QString& uuid, const QString& levelText, const QString& indexText, const Caller&) {
    bool levelOk = false, indexOk = false;
    const int level = levelText.toInt(&levelOk);
    const int index = indexText.toInt(&indexOk);
    // A negative index is refused here because it becomes the query's OFFSET. The level is only
    // checked to be a number; one without maps ends in the 404 below.
    if (!levelOk || !indexOk || index < 0 || !isEntityUuid(uuid))
        throw Refusal{400, QStringLiteral("请求格式错误: expected /battlefront/UUID/map/LEVEL/INDEX")};
    // INDEX counts the level's maps in the order they were completed; the game asks for 0.
    const auto map = _data.map(uuid, level, index);
    if (!map)
        throw Refusal{404, QStringLiteral("云端没有该关次地图数据: 战线 %1 等级 %2 没有地图数据").arg(uuid).arg(level)};
    return okReply(MapOfBattlefront{*map, uuid});
}

}  // namespace zelvar::server
