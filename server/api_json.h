#pragma once
// The service's JSON forms: the envelope of a reply, and the rows of the database as the game
// reads them, each shape written in one place (nlohmann's to_json, so that `Json j = row` works).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

#include "api_messages.h"
#include "core/records/json.h"
#include "data_access.h"

namespace zelvar::server {

// A time of the database (microseconds since the epoch) as ISO 8601 in UTC.
std::string isoUtc(std::int64_t us);

ApiReply jsonReply(int status, const Json& body);
// {"message": message, "data": data}, status 200.
ApiReply okReply(Json data, const char* message = "ok");
// 429 with the seconds to wait in Retry-After.
ApiReply tooManyRequests(int retryAfterSeconds);

// A battlefront's own fields, as the detail and the full data show them.
void to_json(Json& j, const BattlefrontHead& b);

// A battlefront as sync info lists it.
struct SyncInfoItem {
    const BattlefrontHead& head;
};
void to_json(Json& j, const SyncInfoItem& item);

// The device beside a battlefront, "isMe" for the caller's own.
struct DeviceBriefOf {
    const DeviceBrief& brief;
    bool isMe;
};
void to_json(Json& j, const DeviceBriefOf& device);

// A stored map, named with the battlefront it was asked for under.
struct MapOfBattlefront {
    const StoredMapRow& row;
    const QString& battlefront;
};
void to_json(Json& j, const MapOfBattlefront& map);

// A map's brief in the detail, its records' briefs to be added.
void to_json(Json& j, const MapBriefRow& row);

// A record's brief, as the detail and the full data show it, with its device.
struct RecordBrief {
    const RecordRow& row;
    const Json& device;
};
void to_json(Json& j, const RecordBrief& record);

}  // namespace zelvar::server
