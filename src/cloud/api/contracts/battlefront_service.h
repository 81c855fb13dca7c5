#pragma once
#include <QCoro/QCoroTask>
#include <QString>

#include "core/records/map_data.h"
#include "cloud/api/models/battlefront_upload.h"

namespace zelvar {

// Uploading a battlefront and downloading the map of one of its levels.
class BattlefrontService {
public:
    virtual ~BattlefrontService() = default;
    // POST "/battlefront". A 400 naming a UUID conflict throws UuidConflictException.
    virtual QCoro::Task<BattlefrontUploadResult> uploadBattlefront(BattlefrontUploadData data) = 0;
    // GET "/battlefront/" uuid "/map/" level "/0", with the request time-out (408 when it passes).
    virtual QCoro::Task<MapData> getRemoteBattlefrontMapData(QString uuid, int level) = 0;
};

}  // namespace zelvar
