#pragma once
#include <QString>
#include <optional>

#include "core/records/clearable.h"
#include "core/records/enums.h"
#include "core/records/json.h"
#include "core/util/date_time.h"

namespace zelvar {

// A campaign: an ordered chain of levels, one or more maps per level. Stored under `uuid`.
struct Battlefront {
    QString uuid{};
    QString name{};
    std::optional<QString> description{};
    DateTime createdAt{};
    DateTime lastUpdated{};
    int latestLevel = 0;       // the level being played or last won
    bool isCompleted = false;  // true while `latestLevel` has been won
    bool locked = false;       // kept out of automatic clean-up
    std::optional<DateTime> lastSyncAt{};
    BattlefrontOrigin origin = BattlefrontOrigin::local;
    int remoteLatestLevel = 0;
    std::optional<QString> remoteDeviceNickname{};
    BattlefrontMiningMethod miningMethod = BattlefrontMiningMethod::allBlind;

    struct Changes {
        std::optional<QString> uuid{};
        std::optional<QString> name{};
        std::optional<QString> description{};
        std::optional<DateTime> lastUpdated{};
        std::optional<int> latestLevel{};
        std::optional<bool> isCompleted{};
        std::optional<bool> locked{};
        Clearable<DateTime> lastSyncAt{};
        std::optional<BattlefrontOrigin> origin{};
        std::optional<int> remoteLatestLevel{};
        std::optional<BattlefrontMiningMethod> miningMethod{};
    };
    // `createdAt` and `remoteDeviceNickname` never change.
    Battlefront copyWith(const Changes& c) const;

    Json toJson() const;
    QString toString() const { return prettyJson(toJson()); }
    bool operator==(const Battlefront&) const = default;
};

}  // namespace zelvar
