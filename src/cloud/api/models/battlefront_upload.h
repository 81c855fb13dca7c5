#pragma once
// One upload of a battlefront (POST "/battlefront") and what the web service accepted of it.
#include <QString>
#include <QStringList>
#include <vector>

#include "core/records/battlefront.h"
#include "core/records/game_record.h"
#include "core/records/json.h"
#include "core/records/map_data.h"

namespace zelvar {

struct BattlefrontUploadData {
    Battlefront battlefront;
    std::vector<MapData> maps;      // they belong to the battlefront of the same upload
    std::vector<GameRecord> records;
    bool isPartial = false;         // something was left out because of the size limit

    // {"battlefront", "maps", "records", "isPartial"}: the records' own JSON forms.
    Json toJson() const;
};

struct BattlefrontUploadResult {
    QString battlefrontUuid;
    QStringList mapUuids;
    QStringList recordUuids;

    Json toJson() const;
};

}  // namespace zelvar
