#pragma once
#include <QCoro/QCoroTask>
#include <QStringList>

#include "cloud/api/models/battlefront_sync_info.h"

namespace zelvar {

class SyncInfoService {
public:
    virtual ~SyncInfoService() = default;
    // POST "/battlefronts/syncinfo" with the UUIDs in the order given.
    virtual QCoro::Task<BattlefrontSyncInfoResponse> getBattlefrontsSyncInfo(QStringList uuids) = 0;
};

}  // namespace zelvar
