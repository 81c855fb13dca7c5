#pragma once
// Keeps the web service's copy of the player's battlefronts current. A run first pulls the web
// service's view of the battlefronts uploaded before (their highest level there, and the name
// and description of downloaded ones), then uploads every battlefront that changed since its
// last upload: the battlefront, its completed maps and its won records, at most about 1 MB at
// a time, newest first. Runs are debounced (500 ms) and never overlap: a run that finds the
// syncing flag set is skipped, not queued.
//
// An upload refused because one of its UUIDs is already taken on the web service is repaired:
// the local entity gets a fresh UUID, every reference to it follows (maps of a battlefront,
// records of a map, a later map's previous-map UUID) and nothing is left under the old UUID,
// so the retry does not send the conflicting UUID again. The game hears of the repair, and of
// every other write of a run, at once (SyncWriteListener) and continues on the new UUID.
//
// A run writes only the fields synchronisation owns (see DatabaseService), each merged into the
// version stored at that moment, so it never undoes the game's writes. A battlefront's
// lastSyncAt is the time its uploaded snapshot was taken: a change the game makes while the
// upload is in flight stays pending. An upload that left something out (the size limit) or
// whose reply does not name every map and record sent leaves the battlefront pending as well.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/api/contracts/auth_service.h"
#include "cloud/api/contracts/battlefront_service.h"
#include "cloud/api/contracts/sync_info_service.h"
#include "cloud/api/exceptions/uuid_conflict_exception.h"
#include "core/util/scheduler.h"
#include "engine/contracts/cloud_contracts.h"
#include "storage/database_service.h"

namespace zelvar {

// Removes one stored entry by its key, whatever its locks and links. The conflict repair needs
// it to leave nothing under an old UUID; the database service has no such removal.
class SyncEntryRemover {
public:
    virtual ~SyncEntryRemover() = default;
    virtual QCoro::Task<> removeBattlefront(QString uuid) = 0;
    virtual QCoro::Task<> removeMap(QString uuid) = 0;
    virtual QCoro::Task<> removeRecord(QString uuid) = 0;
};

class Store;

// Removals on the store's boxes ("battlefronts", "maps", "records"), the same boxes the
// database service works on.
class StoreSyncEntryRemover final : public SyncEntryRemover {
public:
    explicit StoreSyncEntryRemover(Store& store);
    QCoro::Task<> removeBattlefront(QString uuid) override;
    QCoro::Task<> removeMap(QString uuid) override;
    QCoro::Task<> removeRecord(QString uuid) override;

private:
    QCoro::Task<> remove(const char* box, QString uuid);
    Store& _store;
};

class BattlefrontsSyncService final : public SyncScheduler,
                                      public std::enable_shared_from_this<BattlefrontsSyncService> {
public:
    static constexpr qint64 kUploadLimitBytes = 1048576;
    static constexpr int kMaxUploadActions = 1000;

    // Timers and waits go through `scheduler` (nullptr: the process-wide one).
    BattlefrontsSyncService(std::shared_ptr<AuthService> auth, std::shared_ptr<BattlefrontService> battlefronts,
                            std::shared_ptr<SyncInfoService> syncInfo, std::shared_ptr<DatabaseService> database,
                            std::shared_ptr<SyncEntryRemover> remover, Scheduler* scheduler = nullptr);
    ~BattlefrontsSyncService() override;

    // A run 500 ms from now; a new request within that time replaces the pending one.
    void scheduleSync() override;
    void addSyncWriteListener(std::weak_ptr<SyncWriteListener> listener) override;
    // The database clean-up (replay battlefronts, the skipped update version), then scheduleSync.
    QCoro::Task<> syncImmediately();
    // Called after the next frame whenever a run changed local battlefronts.
    void setOnSyncComplete(std::function<void()> callback) { _onSyncComplete = std::move(callback); }

    // One run, as the debounce timer starts it (the tool calls it directly).
    QCoro::Task<> performSync();
    bool isSyncing() const { return _syncing; }

private:
    // One battlefront's upload data and the time its snapshot was read from the store.
    struct PreparedUpload {
        BattlefrontUploadData data;
        DateTime takenAt;
    };

    QCoro::Task<> _downloadAndUpdateBattlefronts();
    bool _hasWonLevel(const QString& battlefrontUuid);
    std::vector<Battlefront> _getUnsyncedBattlefronts();
    QCoro::Task<> _processAndUploadBattlefronts(std::vector<Battlefront> battlefronts);
    // Reads the battlefront as it is stored now (the run's list may be older).
    QCoro::Task<std::optional<PreparedUpload>> _prepareBattlefrontUploadData(Battlefront battlefront);
    QCoro::Task<bool> _uploadWithRetry(PreparedUpload upload);
    // The UUID the battlefront is stored under after the repair; nothing when it failed.
    QCoro::Task<std::optional<QString>> _handleUuidConflict(UuidConflictException conflict, BattlefrontUploadData data);
    QCoro::Task<std::optional<QString>> _repairBattlefront(QString oldUuid);
    QCoro::Task<bool> _repairMap(QString oldUuid);
    QCoro::Task<bool> _repairRecord(QString oldUuid);
    QCoro::Task<> _updateLocalSyncTimes(BattlefrontUploadResult result, PreparedUpload upload);
    template <typename F>
    void _tellListeners(F call);
    void _notifySyncComplete(const QString& lineWithoutCallback);
    Scheduler& scheduler() const { return _scheduler ? *_scheduler : currentScheduler(); }

    std::shared_ptr<AuthService> _auth;
    std::shared_ptr<BattlefrontService> _battlefronts;
    std::shared_ptr<SyncInfoService> _syncInfo;
    std::shared_ptr<DatabaseService> _database;
    std::shared_ptr<SyncEntryRemover> _remover;
    Scheduler* _scheduler;
    bool _syncing = false;
    TimerHandle _debounce;
    std::function<void()> _onSyncComplete;
    std::vector<std::weak_ptr<SyncWriteListener>> _writeListeners;
};

}  // namespace zelvar
