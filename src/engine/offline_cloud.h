#pragma once
// The cloud side as seen by the game while the program runs without the web service: the
// device is not registered, no level has a map online, and sync requests are dropped.
#include "engine/contracts/cloud_contracts.h"

namespace zelvar {

class OfflineCloud final : public RemoteMapSource, public SyncScheduler {
public:
    bool isDeviceRegistered() const override { return false; }
    QCoro::Task<MapData> getRemoteBattlefrontMapData(QString battlefrontUuid, int level) override {
        throw NoRemoteMapDataException(battlefrontUuid, level);
        co_return MapData{};
    }
    void scheduleSync() override {}
};

}  // namespace zelvar
