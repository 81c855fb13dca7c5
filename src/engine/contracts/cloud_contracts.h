#pragma once
// What the game engine needs from the cloud side. The engine sees only these contracts; the
// cloud service and the sync service implement them, and engine tests use a scripted double.
#include <QCoro/QCoroTask>
#include <QString>

#include "core/records/map_data.h"
#include "core/util/errors.h"

namespace zelvar {

// The web service holds no map for that level of that battlefront.
class NoRemoteMapDataException : public ZelvarError {
public:
    NoRemoteMapDataException(const QString& battlefrontUuid, int level)
        : ZelvarError("NoRemoteMapDataException",
                      QStringLiteral("云端没有该关次地图数据: 战线 %1 等级 %2 没有地图数据").arg(battlefrontUuid).arg(level)),
          _battlefrontUuid(battlefrontUuid),
          _level(level) {}
    const QString& battlefrontUuid() const { return _battlefrontUuid; }
    int level() const { return _level; }

private:
    QString _battlefrontUuid;
    int _level;
};

class RemoteMapSource {
public:
    virtual ~RemoteMapSource() = default;
    // Whether the device is registered with the web service.
    virtual bool isDeviceRegistered() const = 0;
    // The web service's map of that level: `battlefrontUuid` set, `lastSyncAt` = the download
    // time, `locked` false. Throws NoRemoteMapDataException when the web service has no map
    // for the level, or another error.
    virtual QCoro::Task<MapData> getRemoteBattlefrontMapData(QString battlefrontUuid, int level) = 0;
};

class SyncScheduler {
public:
    virtual ~SyncScheduler() = default;
    // Asks for a sync run 500 ms from now; a new request within that time replaces the
    // pending one.
    virtual void scheduleSync() = 0;
};

}  // namespace zelvar
