#pragma once
// A battlefront's detail as the leaderboard shows it: its maps by level, each with the briefs
// of the game records played on it.
#include <QString>
#include <vector>

#include "core/records/json.h"
#include "core/util/date_time.h"
#include "cloud/api/models/device_brief.h"

namespace zelvar {

struct GameRecordBrief {
    QString uuid{};
    DeviceBrief deviceBrief{};
    std::int64_t durationSeconds = 0;
    int totalActions = 0;
    int miningMethod = 0;  // 0 blind, 1 flag
    DateTime startTime{};
    DateTime endTime{};

    static GameRecordBrief fromJson(const Json& j);
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

struct MapBrief {
    QString uuid{};
    int level = 0;
    int mineCount = 0;
    int width = 0;
    int height = 0;
    DateTime completedAt{};
    // Read leniently: elements that are not objects are skipped with a debug line.
    std::vector<GameRecordBrief> gameRecordBriefs{};

    static MapBrief fromJson(const Json& j);
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

}  // namespace zelvar
