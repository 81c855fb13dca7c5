#pragma once
// What the game engine needs from the cloud side. The engine sees only these contracts; the
// cloud service and the sync service implement them, and engine tests use a scripted double.
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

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

// Whoever holds copies of stored entries (the game) hears of synchronisation's writes to them
// at once, before anything else runs. Synchronisation gives an entry a new UUID when the web
// service already holds its old one for someone else's data: the holder continues on the new
// UUID, and nothing is saved under the old one again.
class SyncWriteListener {
public:
    virtual ~SyncWriteListener() = default;
    // Synchronisation wrote its own fields (sync times, the level reached online, a downloaded
    // battlefront's name) of stored battlefronts, maps or records.
    virtual void syncFieldsWritten() = 0;
    // The battlefront and its maps now carry `newUuid`.
    virtual void battlefrontUuidChanged(const QString& oldUuid, const QString& newUuid) = 0;
    // The map, its records and the map that names it as previous now carry `newUuid`.
    virtual void mapUuidChanged(const QString& oldUuid, const QString& newUuid) = 0;
    virtual void recordUuidChanged(const QString& oldUuid, const QString& newUuid) = 0;
};

class SyncScheduler {
public:
    virtual ~SyncScheduler() = default;
    // Asks for a sync run 500 ms from now; a new request within that time replaces the
    // pending one.
    virtual void scheduleSync() = 0;
    // Adds a listener told of synchronisation's writes, in the order they were added; one that
    // has expired is dropped. A scheduler whose runs write nothing may ignore it.
    virtual void addSyncWriteListener(std::weak_ptr<SyncWriteListener> /*listener*/) {}
};

}  // namespace zelvar
