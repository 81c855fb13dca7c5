#pragma once
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "core/records/json.h"
#include "core/util/date_time.h"
#include "cloud/api/models/device_brief.h"
#include "cloud/api/models/map_brief.h"

namespace zelvar {

// One battlefront of the leaderboard with its maps by level (GET detail).
struct RemoteBattlefrontDetail {
    QString uuid{};
    QString name{};
    DateTime createdAt{};
    DateTime lastUpdated{};
    int latestLevel = 0;
    std::optional<QString> description{};
    std::optional<DeviceBrief> deviceBrief{};  // nothing when absent or not an object
    std::optional<DateTime> lastSyncAt{};      // nothing when absent or not a date
    // Levels in ascending order; a level whose list is empty is left out.
    std::map<int, std::vector<MapBrief>> mapBriefs{};

    static RemoteBattlefrontDetail fromJson(const Json& j);
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

}  // namespace zelvar
