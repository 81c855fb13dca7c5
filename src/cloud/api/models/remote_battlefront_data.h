#pragma once
#include <QString>
#include <optional>
#include <vector>

#include "core/records/game_action.h"
#include "core/records/json.h"
#include "core/records/map_data.h"
#include "core/util/date_time.h"
#include "cloud/api/models/device_brief.h"

namespace zelvar {

// One game record of a battlefront's full data, with every action.
struct GameRecordData {
    QString uuid{};
    std::optional<DeviceBrief> deviceBrief{};
    std::int64_t durationSeconds = 0;
    int totalActions = 0;
    int miningMethod = 0;
    DateTime startTime{};
    DateTime endTime{};
    QString mapUuid{};
    std::vector<GameAction> actions{};

    // An optional "mapData" object must read as a map but is not kept.
    static GameRecordData fromJson(const Json& j);
    // "uuid", "deviceBrief", "durationSeconds", "totalActions", "miningMethod", "startTime", "endTime".
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

// Everything the web service holds of one battlefront (GET all), for downloading or replaying it.
struct RemoteBattlefrontData {
    QString uuid{};
    QString name{};
    std::optional<QString> description{};
    DateTime createdAt{};
    DateTime lastUpdated{};
    int latestLevel = 0;
    std::optional<DateTime> lastSyncAt{};
    std::optional<DeviceBrief> deviceBrief{};
    // Lenient: an element that fails to read is skipped with debug lines.
    std::vector<GameRecordData> gameRecords{};
    // Strict: every element must be a valid map.
    std::vector<MapData> maps{};

    static RemoteBattlefrontData fromJson(const Json& j);
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

}  // namespace zelvar
