#pragma once
// The web service's view of battlefronts uploaded before (POST "/battlefronts/syncinfo").
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/records/json.h"
#include "core/util/date_time.h"

namespace zelvar {

struct RemoteBattlefrontSyncInfo {
    QString uuid;
    QString name;
    std::optional<QString> description;
    int latestLevel = 0;
    DateTime lastSyncAt;

    static RemoteBattlefrontSyncInfo fromJson(const Json& j);
    Json toJson() const;
};

struct BattlefrontSyncInfoRequest {
    QStringList battlefrontUuids;
    Json toJson() const;
};

struct BattlefrontSyncInfoResponse {
    std::vector<RemoteBattlefrontSyncInfo> items;

    // "items" must be an array of objects.
    static BattlefrontSyncInfoResponse fromJson(const Json& j);
    Json toJson() const;
};

}  // namespace zelvar
