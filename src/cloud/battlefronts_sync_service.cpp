/*
 * Brings local battlefronts and the web service into step: it pulls level and name changes, then
 * uploads pending battlefronts with their won maps and winning records. scheduleSync() starts
 * performSync() after a quiet half second, and a flag lets one run through at a time. A run takes
 * a snapshot of each battlefront, sends it with retries, and stamps sync times from the moment of
 * the snapshot, so later game changes stay pending. After a UUID conflict the entry moves to a new
 * UUID, listeners are told, and the data is prepared again. performSync() logs failures and does
 * not pass them on.
 */
#include "cloud/battlefronts_sync_service.h"

#include <QSet>
#include <algorithm>

#include "cloud/api/api_support.h"
#include "core/util/async.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/uuid_generator.h"
#include "store/store.h"

namespace zelvar {
namespace {

void log(const QString& line) {
    debugPrint(QStringLiteral("BattlefrontsSyncService: ") + line);
}
void logStack() {
    debugPrint(QStringLiteral("Stack trace: ") + api::stackTrace());
}

qint64 utf8Size(const Json& j) {
    return static_cast<qint64>(j.dump().size());
}

// Whether the game changed the battlefront since `snapshot` was read: every field but the ones
// synchronisation writes (and the UUID, which a conflict repair may have changed).
bool sameGameFields(Battlefront stored, const Battlefront& snapshot) {
    stored.uuid = snapshot.uuid;
    stored.lastSyncAt = snapshot.lastSyncAt;
    stored.remoteLatestLevel = snapshot.remoteLatestLevel;
    // The pull also writes name and description of a downloaded battlefront, so a difference there
    // does not count as a change by the game.
    if (stored.origin == BattlefrontOrigin::remote) {
        stored.name = snapshot.name;
        stored.description = snapshot.description;
    }
    return stored == snapshot;
}

// Unsets the syncing flag when a run ends, whichever way.
struct FlagReset {
    bool& flag;
    ~FlagReset() { flag = false; }
};

}  // namespace

StoreSyncEntryRemover::StoreSyncEntryRemover(Store& store) : _store(store) {}

QCoro::Task<> StoreSyncEntryRemover::remove(const char* box, QString uuid) {
    const std::shared_ptr<Box> target = _store.box(QString::fromLatin1(box));
    auto removing = target->remove(BoxKey(uuid));
    co_await removing;
}

QCoro::Task<> StoreSyncEntryRemover::removeBattlefront(QString uuid) {
    return remove("battlefronts", std::move(uuid));
}
QCoro::Task<> StoreSyncEntryRemover::removeMap(QString uuid) {
    return remove("maps", std::move(uuid));
}
QCoro::Task<> StoreSyncEntryRemover::removeRecord(QString uuid) {
    return remove("records", std::move(uuid));
}

BattlefrontsSyncService::BattlefrontsSyncService(std::shared_ptr<AuthService> auth,
                                                 std::shared_ptr<BattlefrontService> battlefronts,
                                                 std::shared_ptr<SyncInfoService> syncInfo,
                                                 std::shared_ptr<DatabaseService> database,
                                                 std::shared_ptr<SyncEntryRemover> remover, Scheduler* scheduler)
    : _auth(std::move(auth)),
      _battlefronts(std::move(battlefronts)),
      _syncInfo(std::move(syncInfo)),
      _database(std::move(database)),
      _remover(std::move(remover)),
      _scheduler(scheduler) {}

BattlefrontsSyncService::~BattlefrontsSyncService() {
    _debounce.cancel();
}

// Listeners are held weakly: the caller keeps the ownership, and one that has gone is dropped at
// the next _tellListeners.
void BattlefrontsSyncService::addSyncWriteListener(std::weak_ptr<SyncWriteListener> listener) {
    _writeListeners.push_back(std::move(listener));
}

template <typename F>
void BattlefrontsSyncService::_tellListeners(F call) {
    // Expired listeners are removed first, then the calls go over a copy, so a listener that
    // registers another one during its call does not disturb the loop. The lock keeps each
    // listener alive while it is called.
    std::erase_if(_writeListeners, [](const std::weak_ptr<SyncWriteListener>& w) { return w.expired(); });
    const auto listeners = _writeListeners;
    for (const auto& weak : listeners)
        if (const auto listener = weak.lock()) call(*listener);
}

void BattlefrontsSyncService::scheduleSync() {
    // Restarts the wait on each call, so a burst of changes gives one run: calls at 0 and 300 ms
    // lead to a run at 800 ms.
    _debounce.cancel();
    std::weak_ptr<BattlefrontsSyncService> weak = weak_from_this();
    _debounce = scheduler().singleShot(Milliseconds(500), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The run keeps the service alive until it ends.
        startDetached(
            [](std::shared_ptr<BattlefrontsSyncService> s) -> QCoro::Task<> {
                // The service comes in as a parameter, which the coroutine frame keeps; a capture
                // would die with the lambda object while the run is suspended.
                auto running = s->performSync();
                co_await running;
            }(self),
            QStringLiteral("BattlefrontsSyncService: 同步过程中发生错误"));
    });
}

// The cleanup is finished before the sync is scheduled, and the run itself still comes after the
// usual delay. An exception from the cleanup reaches the caller, and nothing is scheduled.
QCoro::Task<> BattlefrontsSyncService::syncImmediately() {
    auto cleaning = _database->cleanupDatabase();
    co_await cleaning;
    scheduleSync();
}

QCoro::Task<> BattlefrontsSyncService::performSync() {
    // A call during a run is dropped, not queued. What changed meanwhile stays pending by its
    // times and can be found by the next run.
    if (_syncing) {
        log(QStringLiteral("同步已在进行中，跳过"));
        co_return;
    }
    _syncing = true;
    // Created after the check above, so a dropped call does not clear the flag of the run in
    // progress.
    FlagReset reset{_syncing};
    try {
        auto reading = _auth->getAuthToken();
        const std::optional<QString> token = co_await reading;
        if (!token || token->isEmpty()) {
            log(QStringLiteral("无认证token，跳过同步"));
            co_return;
        }
        // The pull comes first, so the upload list is read after its writes. It handles its own
        // exceptions, so a failed pull does not hold back the upload.
        auto pulling = _downloadAndUpdateBattlefronts();
        co_await pulling;
        std::vector<Battlefront> unsynced = _getUnsyncedBattlefronts();
        if (unsynced.empty()) {
            log(QStringLiteral("没有需要同步的战线"));
            co_return;
        }
        log(QStringLiteral("发现 %1 条未同步战线").arg(unsynced.size()));
        auto uploading = _processAndUploadBattlefronts(std::move(unsynced));
        co_await uploading;
    } catch (...) {
        log(QStringLiteral("同步过程中发生错误: ") + api::failureText(std::current_exception()));
        logStack();
    }
}

// ---- pull ----------------------------------------------------------------------------------

QCoro::Task<> BattlefrontsSyncService::_downloadAndUpdateBattlefronts() {
    // Asks about battlefronts that were synchronised before, and writes back the fields that
    // differ. Each item is compared with the local version read after the reply, because the game
    // may have saved during the wait.
    try {
        QStringList uuids;
        for (const Battlefront& b : _database->getNotReplayBattlefronts(false))
            if (b.lastSyncAt) uuids << b.uuid;
        if (uuids.isEmpty()) {
            log(QStringLiteral("没有已同步的战线，跳过下载更新"));
            co_return;
        }
        auto asking = _syncInfo->getBattlefrontsSyncInfo(uuids);
        const BattlefrontSyncInfoResponse response = co_await asking;

        bool saved = false;
        for (const RemoteBattlefrontSyncInfo& item : response.items) {
            const std::optional<Battlefront> local = _database->getBattlefront(item.uuid);
            if (!local) {
                log(QStringLiteral("找不到本地战线 ") + item.uuid + QStringLiteral("，跳过更新"));
                continue;
            }
            // Only these fields are written, into the version stored when the reply arrived.
            DatabaseService::BattlefrontSyncFields fields;
            // The remote level only rises here: with 7 stored, a reply of 5 changes nothing and a
            // reply of 8 is written.
            if (local->remoteLatestLevel < item.latestLevel) {
                log(local->name + QStringLiteral(" remoteLatestLevel 更新: %1 -> %2")
                                      .arg(local->remoteLatestLevel)
                                      .arg(item.latestLevel));
                fields.remoteLatestLevel = item.latestLevel;
            }
            // Only a downloaded battlefront follows its owner's name; local ones keep their own.
            if (local->origin == BattlefrontOrigin::remote &&
                (item.name != local->name || item.description != local->description)) {
                fields.nameAndDescription = std::make_pair(item.name, item.description);
                log(QStringLiteral("战线 ") + item.uuid + QStringLiteral(" 名称/描述已更新"));
            }
            if (fields.remoteLatestLevel || fields.nameAndDescription) {
                auto saving = _database->saveBattlefrontSyncFields(item.uuid, fields);
                co_await saving;
                saved = true;
            }
        }
        if (saved) {
            _tellListeners([](SyncWriteListener& l) { l.syncFieldsWritten(); });
            log(QStringLiteral("成功更新 %1 条战线的云端信息").arg(response.items.size()));
            _notifySyncComplete(QStringLiteral("_onSyncComplete回调为null"));
        } else {
            log(QStringLiteral("所有战线已是最新，无需更新"));
        }
    } catch (...) {
        log(QStringLiteral("下载并更新战线信息失败: ") + api::failureText(std::current_exception()));
        logStack();
    }
}

// ---- selection and preparation ---------------------------------------------------------------

std::vector<Battlefront> BattlefrontsSyncService::_getUnsyncedBattlefronts() {
    // Picks battlefronts that look pending and puts the latest changed first. An exception gives
    // an empty list, which performSync treats as nothing to do.
    try {
        std::vector<Battlefront> out;
        for (Battlefront& b : _database->getNotReplayBattlefronts(true)) {
            // A battlefront stays at level 0 until the next level is started: won there, it
            // already has a level to upload (and a replay link waiting for it).
            if (b.latestLevel < 0) continue;
            if (b.latestLevel == 0 && !_hasWonLevel(b.uuid)) continue;
            // Equal times count as synchronised: changed at .500 and synced at .500 is skipped,
            // synced at .499 is pending. _updateLocalSyncTimes relies on this when it sets a sync
            // time one millisecond before a change.
            if (b.lastSyncAt && !b.lastSyncAt->isBefore(b.lastUpdated)) continue;
            out.push_back(std::move(b));
        }
        // Because a failed upload ends the run, the order decides what gets out: the latest
        // changed battlefronts go first.
        std::stable_sort(out.begin(), out.end(), [](const Battlefront& a, const Battlefront& b) {
            return a.lastUpdated.isAfter(b.lastUpdated);
        });
        return out;
    } catch (...) {
        log(QStringLiteral("获取需要同步的战线失败: ") + api::failureText(std::current_exception()));
        return {};
    }
}

bool BattlefrontsSyncService::_hasWonLevel(const QString& battlefrontUuid) {
    // A map counts as won once completedAt is set, the same test _prepareBattlefrontUploadData
    // uses to pick maps.
    const std::vector<MapData> maps = _database->getMapsByBattlefrontUuid(battlefrontUuid);
    return std::any_of(maps.begin(), maps.end(), [](const MapData& m) { return m.completedAt.has_value(); });
}

QCoro::Task<std::optional<BattlefrontsSyncService::PreparedUpload>>
BattlefrontsSyncService::_prepareBattlefrontUploadData(Battlefront listed) {
    const QString id = listed.uuid;
    try {
        // The snapshot: the battlefront as stored now (the run's list may be older, after the
        // uploads and pauses before this one), and the time it was read.
        const DateTime takenAt = now();
        // Read after takenAt, so a change that the snapshot misses comes at that time or later. If
        // the entry has gone from the store, the listed version is used.
        const Battlefront battlefront = _database->getBattlefront(id).value_or(listed);
        qint64 size = utf8Size(battlefront.toJson());
        // Holds size by reference and so sees it grow. Data that lands exactly on the limit still
        // fits.
        const auto exceeds = [&size](qint64 next) { return size + next > kUploadLimitBytes; };

        std::vector<MapData> maps;
        for (MapData& m : _database->getMapsByBattlefrontUuid(id))
            if (m.completedAt) maps.push_back(std::move(m));
        if (maps.empty()) {
            log(QStringLiteral("战线 ") + id + QStringLiteral(" 没有已完成地图"));
            co_return std::nullopt;
        }
        // The level being played goes with a later upload, records and all.
        if (!battlefront.isCompleted && battlefront.latestLevel > 0)
            std::erase_if(maps, [&](const MapData& m) { return m.level == battlefront.latestLevel; });

        BattlefrontUploadData data;
        data.battlefront = battlefront;
        for (const MapData& map : maps) {
            if (!map.lastSyncAt) {
                const qint64 s = utf8Size(map.toJson());
                if (exceeds(s)) {
                    log(QStringLiteral("战线 ") + id +
                        QStringLiteral(" 数据大小超过1MB，已收集 %1 个地图").arg(data.maps.size()));
                    // Leaves the whole map loop: this map, its records and the maps after it wait
                    // for a later upload.
                    data.isPartial = true;
                    break;
                }
                size += s;
                data.maps.push_back(map);
            }
            // New records of a map uploaded earlier go out too.
            for (const GameRecord& record : _database->getRecordsByMapUuid(map.uuid)) {
                if (!record.isWin()) continue;
                const auto actions = record.actions().size();
                if (actions > static_cast<std::size_t>(kMaxUploadActions)) {
                    log(QStringLiteral("记录 ") + record.uuid() +
                        QStringLiteral(" 动作数超过1000 (%1)，跳过同步").arg(actions));
                    // The record is too long to upload, so it gets a sync time in the future and
                    // is passed over. It does not set isPartial, so it does not hold the
                    // battlefront back as pending. This check comes before the one on lastSyncAt,
                    // so the time is renewed at each preparation that reaches the record.
                    const DateTime aYearAhead = now() + Duration(std::chrono::hours(24 * 365));
                    auto saving = _database->saveRecordSyncTime(record.uuid(), aYearAhead);
                    co_await saving;
                    continue;
                }
                if (record.lastSyncAt()) continue;
                const qint64 s = utf8Size(record.toJson());
                if (exceeds(s)) {
                    log(QStringLiteral("战线 ") + id +
                        QStringLiteral(" 数据大小超过1MB，已收集 %1 个记录").arg(data.records.size()));
                    // Ends the records of this map alone. With 100 bytes left, a 150-byte record
                    // stops here, and an 80-byte record of a later, already uploaded map still
                    // goes out; isPartial stays set.
                    data.isPartial = true;
                    break;
                }
                size += s;
                data.records.push_back(record);
            }
        }
        // A battlefront is not sent for a change in its own fields alone; without a new map or
        // record it is passed over.
        if (data.maps.empty() && data.records.empty()) {
            log(QStringLiteral("战线 ") + id + QStringLiteral(" 无新数据需要上传"));
            co_return std::nullopt;
        }
        co_return PreparedUpload{std::move(data), takenAt};
    } catch (...) {
        log(QStringLiteral("准备战线 ") + id + QStringLiteral(" 上传数据失败: ") +
            api::failureText(std::current_exception()));
        // To callers an exception looks the same as nothing to upload: the run goes on to the next
        // battlefront, and a retry after a conflict gives up.
        co_return std::nullopt;
    }
}

// ---- upload ----------------------------------------------------------------------------------

QCoro::Task<> BattlefrontsSyncService::_processAndUploadBattlefronts(std::vector<Battlefront> battlefronts) {
    for (std::size_t i = 0; i < battlefronts.size(); ++i) {
        const QString id = battlefronts[i].uuid;
        auto preparing = _prepareBattlefrontUploadData(battlefronts[i]);
        std::optional<PreparedUpload> data = co_await preparing;
        if (!data) continue;
        auto uploading = _uploadWithRetry(std::move(*data));
        const bool ok = co_await uploading;
        // A failed upload ends the run for the battlefronts after it too, while one with nothing
        // to send is just passed over. Those not reached stay pending for a later run.
        if (!ok) {
            log(QStringLiteral("战线 ") + id + QStringLiteral(" 同步失败，停止后续同步"));
            co_return;
        }
        log(QStringLiteral("战线 ") + id + QStringLiteral(" 同步成功"));
        if (i + 1 < battlefronts.size()) co_await scheduler().sleep(Milliseconds(1000));
    }
}

QCoro::Task<bool> BattlefrontsSyncService::_uploadWithRetry(PreparedUpload upload) {
    // Four attempts with waits of 10, 50 and 250 seconds between them, so a battlefront that keeps
    // failing holds the run for at least 310 seconds. performSync drops other calls in that time.
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt >= 1) {
            int seconds = 10;
            for (int i = 1; i < attempt; ++i) seconds *= 5;  // 10, 50, 250
            co_await scheduler().sleep(Milliseconds(seconds * 1000));
        }
        const bool last = attempt == kAttempts - 1;
        // co_await is not allowed inside a catch handler, so the handlers just store what they
        // caught and the work follows below.
        std::optional<UuidConflictException> conflict;
        std::optional<ApiException> apiFailure;
        std::exception_ptr otherFailure;
        try {
            auto uploading = _battlefronts->uploadBattlefront(upload.data);
            BattlefrontUploadResult result = co_await uploading;
            // _updateLocalSyncTimes handles its own exceptions, so a failed local write does not
            // cause a second upload from this loop.
            auto recording = _updateLocalSyncTimes(std::move(result), upload);
            co_await recording;
            co_return true;
        } catch (const UuidConflictException& e) {
            conflict = e;
        } catch (const ApiException& e) {
            apiFailure = e;
        } catch (...) {
            otherFailure = std::current_exception();
        }

        if (conflict) {
            log(QStringLiteral("上传尝试%1失败 (UuidConflictException): ").arg(attempt) + conflict->message() +
                QStringLiteral(" (冲突类型: ") + conflict->type() + QStringLiteral(", UUID: ") + conflict->uuid() +
                QLatin1Char(')'));
            auto repairing = _handleUuidConflict(*conflict, upload.data);
            const std::optional<QString> battlefrontUuid = co_await repairing;
            if (!battlefrontUuid) {
                log(QStringLiteral("处理UUID冲突失败，停止重试"));
                co_return false;
            }
            log(QStringLiteral("UUID冲突已处理，重新准备上传数据并重试"));
            const std::optional<Battlefront> battlefront = _database->getBattlefront(*battlefrontUuid);
            if (!battlefront) {
                log(QStringLiteral("重新获取战线失败，停止重试"));
                co_return false;
            }
            // The old data still holds the conflicting UUID, so it is built anew from the store,
            // with a new snapshot time. The next attempt comes after the normal wait.
            auto preparing = _prepareBattlefrontUploadData(*battlefront);
            std::optional<PreparedUpload> prepared = co_await preparing;
            if (!prepared) {
                log(QStringLiteral("重新准备上传数据失败，停止重试"));
                co_return false;
            }
            upload = std::move(*prepared);
        } else if (apiFailure) {
            log(QStringLiteral("上传尝试%1失败 (ApiException): ").arg(attempt) + apiFailure->message() +
                QStringLiteral(" (状态码: %1)").arg(apiFailure->statusCode()));
            const int status = apiFailure->statusCode();
            if (status == 400) {
                log(QStringLiteral("请求格式错误，停止重试"));
                co_return false;
            }
            // Of the statuses, just 500 to 599 lead to another attempt: 503 waits and tries again,
            // 404 stops.
            if (status < 500 || status > 599) {
                log(QStringLiteral("其他错误，停止重试"));
                if (last) logStack();
                co_return false;
            }
            log(QStringLiteral("服务端错误，继续重试"));
            if (last) logStack();
        } else {
            log(QStringLiteral("上传尝试%1失败: ").arg(attempt) + api::failureText(otherFailure));
            if (last) logStack();
        }
    }
    // Also reached when a conflict was repaired on the last attempt; the repaired entries stay in
    // the store for a later run.
    co_return false;
}

// ---- conflict repair -------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> BattlefrontsSyncService::_handleUuidConflict(UuidConflictException conflict,
                                                                                 BattlefrontUploadData data) {
    log(QStringLiteral("处理UUID冲突，类型: ") + conflict.type() + QStringLiteral(", UUID: ") + conflict.uuid());
    try {
        // Checked before any repair starts, so without a remover no copy is written under a new
        // UUID. The exception is caught below and ends as a failed repair.
        if (!_remover) throw StateError(QStringLiteral("没有可用的存储删除操作"));
        if (conflict.type() == QLatin1String("battlefront")) {
            // Uses the UUID from the uploaded data, while the other two types use the one named in
            // the conflict.
            auto repairing = _repairBattlefront(data.battlefront.uuid);
            co_return co_await repairing;
        }
        if (conflict.type() == QLatin1String("map")) {
            auto repairing = _repairMap(conflict.uuid());
            const bool ok = co_await repairing;
            // The battlefront kept its UUID, so the caller can look it up under the old one.
            co_return ok ? std::optional<QString>(data.battlefront.uuid) : std::nullopt;
        }
        if (conflict.type() == QLatin1String("record")) {
            auto repairing = _repairRecord(conflict.uuid());
            const bool ok = co_await repairing;
            co_return ok ? std::optional<QString>(data.battlefront.uuid) : std::nullopt;
        }
        log(QStringLiteral("未知的冲突类型: ") + conflict.type());
        co_return std::nullopt;
    } catch (...) {
        log(QStringLiteral("处理UUID冲突失败: ") + api::failureText(std::current_exception()));
        logStack();
        co_return std::nullopt;
    }
}

// Each repair writes the entries under their new UUIDs, then removes the old entry, then tells
// the listeners. The store applies every write and removal when it is called, so nothing else
// runs between the reads and the listeners' update: the game cannot save under the old UUID in
// between. Every entry is read again right before it is written, so a repair carries the
// latest version of each one.

QCoro::Task<std::optional<QString>> BattlefrontsSyncService::_repairBattlefront(QString oldUuid) {
    const QString newUuid = UuidGenerator::generateV4();
    log(QStringLiteral("战线UUID冲突，为战线生成新UUID: ") + newUuid + QStringLiteral(" (原UUID: ") + oldUuid +
        QLatin1Char(')'));
    try {
        const std::optional<Battlefront> battlefront = _database->getBattlefront(oldUuid);
        if (!battlefront) {
            log(QStringLiteral("找不到战线: ") + oldUuid);
            co_return std::nullopt;
        }
        // Written as a second entry first; the old one stays until the maps point to the new UUID,
        // so an exception on the way loses no battlefront.
        auto savingBattlefront = _database->saveBattlefront(battlefront->copyWith({.uuid = newUuid}));
        co_await savingBattlefront;
        // Records are left alone, since they name their map and the maps keep their UUIDs.
        for (const MapData& listed : _database->getMapsByBattlefrontUuid(oldUuid)) {
            const std::optional<MapData> map = _database->getMap(listed.uuid);
            // Skips a map that has gone or moved to another battlefront since it was listed.
            if (!map || map->battlefrontUuid != oldUuid) continue;
            auto savingMap = _database->saveMap(map->copyWith({.battlefrontUuid = newUuid}));
            co_await savingMap;
        }
        auto removing = _remover->removeBattlefront(oldUuid);
        co_await removing;
        // Told after the removal, so listeners that look into the store find the battlefront under
        // the new UUID alone.
        _tellListeners([&](SyncWriteListener& l) { l.battlefrontUuidChanged(oldUuid, newUuid); });
        log(QStringLiteral("战线UUID已更新为: ") + newUuid);
        co_return newUuid;
    } catch (...) {
        log(QStringLiteral("处理战线UUID冲突失败: ") + api::failureText(std::current_exception()));
        logStack();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> BattlefrontsSyncService::_repairMap(QString oldUuid) {
    log(QStringLiteral("地图UUID冲突，冲突的UUID: ") + oldUuid);
    try {
        const std::optional<MapData> map = _database->getMap(oldUuid);
        if (!map) {
            log(QStringLiteral("找不到冲突的地图: ") + oldUuid);
            co_return false;
        }
        const QString newUuid = UuidGenerator::generateV4();
        log(QStringLiteral("为地图生成新UUID: ") + newUuid + QStringLiteral(" (原UUID: ") + oldUuid + QLatin1Char(')'));
        auto savingMap = _database->saveMap(map->copyWith({.uuid = newUuid}));
        co_await savingMap;
        // Records name their map by UUID, so those still pointing at the old map are moved before
        // that entry is removed.
        for (const GameRecord& listed : _database->getRecordsByMapUuid(oldUuid)) {
            const std::optional<GameRecord> record = _database->getRecord(listed.uuid());
            if (!record || record->mapUuid() != oldUuid) continue;
            auto savingRecord = _database->saveRecord(record->copyWith({.mapUuid = newUuid}));
            co_await savingRecord;
        }
        // The next level's map names this one as the map whose win led to it.
        for (const MapData& listed : _database->getMapsByBattlefrontUuid(map->battlefrontUuid)) {
            std::optional<MapData> later = _database->getMap(listed.uuid);
            // Just maps that name the old UUID are saved again, so the others keep their stored
            // version untouched.
            if (!later || later->previousMapUuid != oldUuid) continue;
            later->previousMapUuid = newUuid;
            auto savingLater = _database->saveMap(*later);
            co_await savingLater;
        }
        auto removing = _remover->removeMap(oldUuid);
        co_await removing;
        _tellListeners([&](SyncWriteListener& l) { l.mapUuidChanged(oldUuid, newUuid); });
        log(QStringLiteral("地图UUID已更新为: ") + newUuid);
        co_return true;
    } catch (...) {
        log(QStringLiteral("处理地图UUID冲突失败: ") + api::failureText(std::current_exception()));
        logStack();
        co_return false;
    }
}

QCoro::Task<bool> BattlefrontsSyncService::_repairRecord(QString oldUuid) {
    log(QStringLiteral("游戏记录UUID冲突，冲突的UUID: ") + oldUuid);
    try {
        const std::optional<GameRecord> record = _database->getRecord(oldUuid);
        if (!record) {
            log(QStringLiteral("找不到冲突的游戏记录: ") + oldUuid);
            co_return false;
        }
        const QString newUuid = UuidGenerator::generateV4();
        log(QStringLiteral("为游戏记录生成新UUID: ") + newUuid + QStringLiteral(" (原UUID: ") + oldUuid +
            QLatin1Char(')'));
        auto saving = _database->saveRecord(record->copyWith({.uuid = newUuid}));
        co_await saving;
        auto removing = _remover->removeRecord(oldUuid);
        co_await removing;
        _tellListeners([&](SyncWriteListener& l) { l.recordUuidChanged(oldUuid, newUuid); });
        log(QStringLiteral("游戏记录UUID已更新为: ") + newUuid);
        co_return true;
    } catch (...) {
        log(QStringLiteral("处理游戏记录UUID冲突失败: ") + api::failureText(std::current_exception()));
        logStack();
        co_return false;
    }
}

// ---- after an upload -------------------------------------------------------------------------

QCoro::Task<> BattlefrontsSyncService::_updateLocalSyncTimes(BattlefrontUploadResult result, PreparedUpload upload) {
    // Marks what the web service stored. A failure here is logged and the upload still counts as
    // done; maps and records left without a sync time can be sent again later.
    try {
        // The time of the snapshot that went out: what changed after it stays pending.
        const DateTime syncedAt = upload.takenAt;
        const QSet<QString> storedMaps(result.mapUuids.begin(), result.mapUuids.end());
        const QSet<QString> storedRecords(result.recordUuids.begin(), result.recordUuids.end());
        // Something left out for the size limit, or sent and not stored, goes with the next
        // upload, so the battlefront stays pending until everything is on the web service.
        bool complete = !upload.data.isPartial;
        // The reply may name fewer entries than were sent: with maps A and B sent and just A
        // returned, complete becomes false and the battlefront stays pending.
        for (const MapData& m : upload.data.maps) complete = complete && storedMaps.contains(m.uuid);
        for (const GameRecord& r : upload.data.records) complete = complete && storedRecords.contains(r.uuid());

        if (!result.battlefrontUuid.isEmpty()) {
            if (const auto b = _database->getBattlefront(result.battlefrontUuid)) {
                if (!complete) {
                    log(QStringLiteral("战线 ") + result.battlefrontUuid +
                        QStringLiteral(" 本次上传未包含全部数据，保持未同步"));
                } else {
                    DateTime at = syncedAt;
                    // Changed since the snapshot, possibly within the same millisecond: the
                    // sync time stays before the change.
                    if (!sameGameFields(*b, upload.data.battlefront)) {
                        // Say the snapshot was taken at .500 and the game saved at .500 too. A
                        // sync time of .500 would count as up to date, so .499 is stored. For a
                        // change at .800, .799 is not before .500 and .500 stays.
                        const DateTime beforeChange = b->lastUpdated - Duration(std::chrono::milliseconds(1));
                        if (beforeChange.isBefore(at)) at = beforeChange;
                    }
                    auto saving = _database->saveBattlefrontSyncFields(result.battlefrontUuid, {.lastSyncAt = at});
                    co_await saving;
                }
            } else {
                log(QStringLiteral("找不到战线 ") + result.battlefrontUuid + QStringLiteral("，无法更新lastSyncAt"));
            }
        }
        // Maps and records are stamped even when the upload was partial, so the next one carries
        // on with the rest instead of sending them again.
        for (const QString& uuid : result.mapUuids) {
            auto saving = _database->saveMapSyncTime(uuid, syncedAt);
            co_await saving;
        }
        for (const QString& uuid : result.recordUuids) {
            auto saving = _database->saveRecordSyncTime(uuid, syncedAt);
            co_await saving;
        }
        _tellListeners([](SyncWriteListener& l) { l.syncFieldsWritten(); });
        _notifySyncComplete(QStringLiteral("_onSyncComplete回调为null (updateLocalSyncTimes)"));
    } catch (...) {
        log(QStringLiteral("更新本地最后同步时间失败: ") + api::failureText(std::current_exception()));
    }
}

void BattlefrontsSyncService::_notifySyncComplete(const QString& lineWithoutCallback) {
    // Without a callback just the given line is logged, which tells the two callers apart.
    if (!_onSyncComplete) {
        log(lineWithoutCallback);
        return;
    }
    // After the next frame: the listeners run on a later turn of the event loop.
    scheduler().singleShot(Milliseconds(0), _onSyncComplete);
}

}  // namespace zelvar
