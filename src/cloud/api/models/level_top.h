#pragma once
// One page of the level-top leaderboard.
#include <QString>
#include <optional>
#include <vector>

#include "core/records/battlefront.h"
#include "core/records/enums.h"
#include "core/records/json.h"
#include "core/util/date_time.h"
#include "cloud/api/models/device_brief.h"

namespace zelvar {

struct RemoteBattlefront {
    QString uuid{};
    QString name{};
    std::optional<QString> description{};
    BattlefrontMiningMethod miningMethod = BattlefrontMiningMethod::allBlind;
    int latestLevel = 0;
    std::optional<DateTime> createdAt{};
    std::optional<DateTime> lastSyncAt{};
    std::optional<DateTime> lastUpdated{};
    std::optional<int> rank{};  // set by the caller: page * 10 + index - 9
    DeviceBrief deviceBrief{};
    std::optional<Battlefront> localBattlefront{};  // set by the caller

    // A local copy exists and it is not only a replay.
    bool isParticipated() const { return localBattlefront && localBattlefront->origin != BattlefrontOrigin::replay; }

    struct Changes {
        std::optional<int> rank{};
        std::optional<Battlefront> localBattlefront{};
    };
    RemoteBattlefront copyWith(const Changes& c) const;

    static RemoteBattlefront fromJson(const Json& j);
    // Has no mining method; adds "isParticipated" and "userMaxLevel".
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

struct LevelTop {
    std::vector<RemoteBattlefront> items{};
    int total = 0;  // rows on the whole leaderboard
    int page = 0;
    int limit = 0;
    int totalPages = 0;

    static LevelTop fromJson(const Json& j);
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

}  // namespace zelvar
