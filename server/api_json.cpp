/*
 * Turns database rows and plain values into the JSON texts that the handlers send back. The
 * to_json overloads are found by nlohmann's conversion, so assigning a row or one of the small
 * wrapper structs to a Json runs the matching one. Each starts from a fresh object and overwrites
 * whatever the target held. The reply helpers then serialize the finished document into an
 * ApiReply.
 */
#include "api_json.h"

#include "core/records/map_data.h"
#include "core/util/date_time.h"

namespace zelvar::server {

std::string isoUtc(std::int64_t us) {
    return DateTime::fromMicrosecondsSinceEpoch(us, true).toIso8601();
}

// The content type stays at ApiReply's default, which is already JSON.
ApiReply jsonReply(int status, const Json& body) {
    ApiReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

ApiReply okReply(Json data, const char* message) {
    Json body = Json::object();
    body["message"] = message;
    body["data"] = std::move(data);
    return jsonReply(200, body);
}

// Builds on the plain message reply, so the body has the same form as other failures and only the
// header is added.
ApiReply tooManyRequests(int retryAfterSeconds) {
    ApiReply reply = messageReply(429, QStringLiteral("请求过于频繁，请稍后重试 (too many requests)"));
    reply.headers.emplace_back("Retry-After", QByteArray::number(retryAfterSeconds));
    return reply;
}

void to_json(Json& j, const BattlefrontHead& b) {
    j = Json::object();
    j["uuid"] = toUtf8(b.uuid);
    j["name"] = toUtf8(b.name);
    // An absent description leaves the key out, while an empty one is sent as an empty text.
    if (b.description) j["description"] = toUtf8(*b.description);
    j["createdAt"] = toUtf8(b.createdAt);
    j["lastUpdated"] = toUtf8(b.lastUpdated);
    j["latestLevel"] = b.latestLevel;
    j["lastSyncAt"] = isoUtc(b.lastSyncAt);
}

void to_json(Json& j, const SyncInfoItem& item) {
    const BattlefrontHead& b = item.head;
    j = Json::object();
    j["uuid"] = toUtf8(b.uuid);
    j["name"] = toUtf8(b.name);
    if (b.description) j["description"] = toUtf8(*b.description);
    j["latestLevel"] = b.latestLevel;
    j["lastSyncAt"] = isoUtc(b.lastSyncAt);
}

void to_json(Json& j, const DeviceBriefOf& device) {
    j = Json::object();
    j["isMe"] = device.isMe;
    j["platform"] = toUtf8(device.brief.platform);
    j["locale"] = toUtf8(device.brief.locale);
    if (device.brief.nickname) j["nickname"] = toUtf8(*device.brief.nickname);
}

void to_json(Json& j, const MapOfBattlefront& map) {
    const StoredMapRow& row = map.row;
    j = Json::object();
    j["uuid"] = toUtf8(row.uuid);
    j["bitmapBase64"] = toUtf8(row.bitmap);
    j["mineCount"] = row.mineCount;
    j["createdAt"] = toUtf8(row.createdAt);
    j["level"] = row.level;
    // The board's size is the same for every map and comes from constants, not from the row.
    j["width"] = kBoardWidth;
    j["height"] = kBoardHeight;
    j["firstClickX"] = row.firstClickX;
    j["firstClickY"] = row.firstClickY;
    if (row.previousMapUuid) j["previousMapUuid"] = toUtf8(*row.previousMapUuid);
    j["completedAt"] = toUtf8(row.completedAt);
    // A constant of the reply; the row holds no such field.
    j["locked"] = false;
    j["lastSyncAt"] = isoUtc(row.lastSyncAt);
    j["battlefrontUuid"] = toUtf8(map.battlefront);
}

void to_json(Json& j, const MapBriefRow& row) {
    j = Json::object();
    j["uuid"] = toUtf8(row.uuid);
    j["level"] = row.level;
    j["mineCount"] = row.mineCount;
    j["width"] = kBoardWidth;
    j["height"] = kBoardHeight;
    j["completedAt"] = toUtf8(row.completedAt);
    // Starts as an empty array so that the detail can append to it, and so that a map without
    // finished records still shows the key.
    j["gameRecordBriefs"] = Json::array();
}

void to_json(Json& j, const RecordBrief& record) {
    const RecordRow& g = record.row;
    j = Json::object();
    j["uuid"] = toUtf8(g.uuid);
    j["deviceBrief"] = record.device;
    j["durationSeconds"] = g.durationSeconds;
    j["totalActions"] = g.totalActions;
    j["miningMethod"] = g.miningMethod;
    j["startTime"] = toUtf8(g.startTime);
    // A record without an end time would show an empty text; the handlers in the detail and the
    // full data skip such records first.
    j["endTime"] = toUtf8(g.endTime.value_or(QString()));
}

}  // namespace zelvar::server
