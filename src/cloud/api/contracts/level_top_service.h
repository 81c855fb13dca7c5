#pragma once
#include <QCoro/QCoroTask>
#include <QString>

#include "cloud/api/models/level_top.h"
#include "cloud/api/models/remote_battlefront_data.h"
#include "cloud/api/models/remote_battlefront_detail.h"

namespace zelvar {

// The leaderboard and the two reads of one of its battlefronts.
class LevelTopService {
public:
    virtual ~LevelTopService() = default;
    // GET "/battlefronts/level-top?page=" page "&limit=10" (the limit sent is always 10).
    virtual QCoro::Task<LevelTop> getLevelTop(int limit, int page) = 0;
    virtual QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString uuid) = 0;
    virtual QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString uuid) = 0;
};

}  // namespace zelvar
