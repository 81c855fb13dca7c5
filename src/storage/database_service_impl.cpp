/*
 * Answers reads and carries out writes, deletions and repairs on four typed boxes of one store.
 * Reads look up a key or scan a whole box, filter the shared pointers to constant records, and
 * hand copies to the caller; there is no index by parent, so finding a battlefront's maps or a
 * map's records is a scan each time. Binding the boxes must come first, and it ends with two
 * repair passes over the stored data. Deletions work from the children up, since a parent's uuid
 * is the way to find what hangs below it.
 */
#include "storage/database_service_impl.h"

#include <QSet>
#include <algorithm>

#include "core/util/debug_print.h"
#include "core/util/errors.h"

namespace zelvar {
namespace {

// The first element with the greatest (or least) key; ties keep key order.
template <typename T, typename Key>
std::shared_ptr<const T> newest(const std::vector<std::shared_ptr<const T>>& items, Key key) {
    // An empty list gives a null pointer. The strict comparison leaves the first of equal items in
    // place: with times 5, 9, 9 the second item is the answer, not the third.
    std::shared_ptr<const T> best;
    for (const auto& item : items)
        if (!best || key(*item).isAfter(key(*best))) best = item;
    return best;
}
template <typename T, typename Key>
std::shared_ptr<const T> oldest(const std::vector<std::shared_ptr<const T>>& items, Key key) {
    std::shared_ptr<const T> best;
    for (const auto& item : items)
        if (!best || key(*item).isBefore(key(*best))) best = item;
    return best;
}

// Turns the null pointer of a failed lookup into an empty optional. The copy belongs to the
// caller, who may change it without touching the object the box shares.
template <typename T>
std::optional<T> copyOf(const std::shared_ptr<const T>& p) {
    return p ? std::optional<T>(*p) : std::nullopt;
}

template <typename T>
std::vector<T> copiesOf(const std::vector<std::shared_ptr<const T>>& items) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& p : items) out.push_back(*p);
    return out;
}

// Sort key for newest() and oldest(). The reference points into the record, so it is good only
// while that record lives.
const DateTime& modified(const GameRecord& r) {
    return r.lastModifiedTime();
}

}  // namespace

DatabaseServiceImpl::DatabaseServiceImpl(Store& store) : _store(store) {}

// In the coroutine methods the throw is kept in the task and reaches the caller at co_await; in
// the plain readers it is thrown straight from the call.
void DatabaseServiceImpl::checkInitialized() const {
    if (!_initialized)
        throw StateError(
            QStringLiteral("DatabaseService 尚未初始化：请在应用启动代码中先打开存储并调用 initialize()。"));
}

QCoro::Task<> DatabaseServiceImpl::initialize() {
    _maps = TypedBox<MapData>(_store.box(QStringLiteral("maps")));
    _records = TypedBox<GameRecord>(_store.box(QStringLiteral("records")));
    _settings = TypedBox<UserSettings>(_store.box(QStringLiteral("settings")));
    _battlefronts = TypedBox<Battlefront>(_store.box(QStringLiteral("battlefronts")));
    // Must be set before the repair passes, because both start with checkInitialized(). A store
    // failure in the replay pass reaches the caller with the flag already set, while the
    // completedAt pass logs its exceptions and lets start-up go on.
    _initialized = true;
    QCoro::Task<> clean = _cleanReplayBattlefronts();
    co_await clean;
    QCoro::Task<> fix = _fixCompletedAtForCompletedMaps();
    co_await fix;
}

// ---- saving ----

QCoro::Task<> DatabaseServiceImpl::saveMap(MapData map) {
    checkInitialized();
    // The key is copied out first because the next statement moves the map away; the uuid could
    // not be relied on after that.
    const QString key = map.uuid;
    QCoro::Task<> put = _maps.put(key, std::move(map));
    co_await put;
}

QCoro::Task<> DatabaseServiceImpl::saveRecord(GameRecord record) {
    checkInitialized();
    const QString key = record.uuid();
    // Read before the record is moved into the box. Any status other than playing counts as the
    // end of the level.
    const bool levelEnded = record.status() != GameRecordStatus::playing;
    QCoro::Task<> put = _records.put(key, std::move(record));
    co_await put;
    // A won or lost game ends its level: the level's map and record go to the device, so a
    // power cut loses at most the actions of the level being played. The flushes follow the
    // put on the store's worker; the click does not wait for them.
    if (levelEnded) {
        // saveMap() asks for no flush of its own, so the map of the finished level is flushed here
        // together with its record.
        _maps.box().requestSync();
        _records.box().requestSync();
    }
}

QCoro::Task<> DatabaseServiceImpl::saveBattlefront(Battlefront battlefront) {
    checkInitialized();
    const QString key = battlefront.uuid;
    QCoro::Task<> put = _battlefronts.put(key, std::move(battlefront));
    co_await put;
    // A battlefront is saved when a level starts or ends and when synchronisation marks it:
    // each save goes to the device right behind it.
    _battlefronts.box().requestSync();
}

QCoro::Task<> DatabaseServiceImpl::saveUserSettings(UserSettings settings) {
    checkInitialized();
    // The settings live under one fixed key, so each save replaces the previous ones. No flush is
    // requested here, unlike for battlefronts.
    QCoro::Task<> put = _settings.put(QString::fromLatin1(kSettingsKey), std::move(settings));
    co_await put;
}

// ---- reading ----

std::optional<MapData> DatabaseServiceImpl::getMap(const QString& uuid) const {
    checkInitialized();
    return copyOf(_maps.get(uuid));
}

std::optional<GameRecord> DatabaseServiceImpl::getRecord(const QString& uuid) const {
    checkInitialized();
    return copyOf(_records.get(uuid));
}

std::optional<DateTime> DatabaseServiceImpl::storedRecordSyncTime(const QString& uuid) const {
    checkInitialized();
    // Looks through the shared pointer, so the record is not copied. A missing record and a record
    // that was never synchronised both give an empty answer.
    const std::shared_ptr<const GameRecord> stored = _records.get(uuid);
    return stored ? stored->lastSyncAt() : std::nullopt;
}

std::optional<Battlefront> DatabaseServiceImpl::getBattlefront(const QString& uuid) const {
    checkInitialized();
    return copyOf(_battlefronts.get(uuid));
}

std::vector<std::shared_ptr<const MapData>> DatabaseServiceImpl::mapsOf(const QString& battlefrontUuid) const {
    std::vector<std::shared_ptr<const MapData>> out;
    // The loop moves pointers out of the list that values() returns, so that list must belong to
    // this call and not to the box. The results keep their maps alive even after the box has
    // dropped them, which the deletion loops depend on.
    for (auto& m : _maps.values())
        if (m->battlefrontUuid == battlefrontUuid) out.push_back(std::move(m));
    return out;
}

std::vector<std::shared_ptr<const GameRecord>> DatabaseServiceImpl::recordsOf(const QString& mapUuid) const {
    std::vector<std::shared_ptr<const GameRecord>> out;
    // Walks every stored record, so a loop over maps that calls this costs maps times records.
    for (auto& r : _records.values())
        if (r->mapUuid() == mapUuid) out.push_back(std::move(r));
    return out;
}

std::vector<MapData> DatabaseServiceImpl::getMapsByBattlefrontUuid(const QString& battlefrontUuid) const {
    checkInitialized();
    return copiesOf(mapsOf(battlefrontUuid));
}

std::vector<GameRecord> DatabaseServiceImpl::getRecordsByMapUuid(const QString& mapUuid) const {
    checkInitialized();
    return copiesOf(recordsOf(mapUuid));
}

std::vector<Battlefront> DatabaseServiceImpl::getNotReplayBattlefronts(bool newestFirst) const {
    checkInitialized();
    std::vector<Battlefront> out;
    for (const auto& b : _battlefronts.values())
        if (b->origin != BattlefrontOrigin::replay) out.push_back(*b);
    // The stable sort keeps battlefronts with equal lastUpdated in key order in both directions:
    // asking for newest first swaps the comparison and does not reverse the ties.
    std::stable_sort(out.begin(), out.end(), [newestFirst](const Battlefront& a, const Battlefront& b) {
        return newestFirst ? a.lastUpdated.isAfter(b.lastUpdated) : a.lastUpdated.isBefore(b.lastUpdated);
    });
    return out;
}

QCoro::Task<int> DatabaseServiceImpl::getBattlefrontsCount() {
    checkInitialized();
    int n = 0;
    // Level 0 counts here and level -1 in the newbie count. Together the two counts cover every
    // battlefront that is not a replay, each once.
    for (const auto& b : _battlefronts.values())
        if (b->origin != BattlefrontOrigin::replay && b->latestLevel >= 0) ++n;
    co_return n;
}

QCoro::Task<int> DatabaseServiceImpl::getNewbieBattlefrontsCount() {
    checkInitialized();
    int n = 0;
    for (const auto& b : _battlefronts.values())
        if (b->origin != BattlefrontOrigin::replay && b->latestLevel < 0) ++n;
    co_return n;
}

std::shared_ptr<const GameRecord> DatabaseServiceImpl::latestRecord() const {
    // Newest first, skipping records of replay battlefronts; a record whose map or battlefront
    // is missing is kept.
    std::vector<std::shared_ptr<const GameRecord>> candidates;
    for (auto& r : _records.values()) {
        // A missing map leaves battlefront null, so the replay test below cannot match. The map
        // uuid has to be read before r is moved into the candidates.
        const auto map = _maps.get(r->mapUuid());
        const auto battlefront = map ? _battlefronts.get(map->battlefrontUuid) : nullptr;
        if (battlefront && battlefront->origin == BattlefrontOrigin::replay) continue;
        candidates.push_back(std::move(r));
    }
    return newest(candidates, modified);
}

std::optional<GameRecord> DatabaseServiceImpl::getLatestRecord() const {
    checkInitialized();
    return copyOf(latestRecord());
}

std::optional<Battlefront> DatabaseServiceImpl::getLatestBattlefront() const {
    checkInitialized();
    // Only the single latest record is followed. If the record of 12:00 has lost its map, the
    // answer is empty even when a record of 11:00 has both map and battlefront.
    const auto record = latestRecord();
    if (!record) return std::nullopt;
    const auto map = _maps.get(record->mapUuid());
    if (!map) return std::nullopt;
    return copyOf(_battlefronts.get(map->battlefrontUuid));
}

// Needs no check of its own, since getLatestBattlefront() makes it. True only when record, map and
// battlefront are all found.
bool DatabaseServiceImpl::hasContinueGame() const {
    return getLatestBattlefront().has_value();
}

std::optional<GameRecord> DatabaseServiceImpl::getRecordByBattlefront(const Battlefront& battlefront,
                                                                      std::optional<int> level) const {
    checkInitialized();
    // The default level comes from the object passed in, not from the stored version. With
    // latestLevel 3, no argument selects the maps of level 3, while an explicit 0 selects level 0.
    const int wanted = level.value_or(battlefront.latestLevel);
    // Collecting the map uuids first lets one pass over the records serve all maps of the level.
    QSet<QString> mapUuids;
    for (const auto& m : mapsOf(battlefront.uuid))
        if (m->level == wanted) mapUuids.insert(m->uuid);
    if (mapUuids.isEmpty()) return std::nullopt;
    std::vector<std::shared_ptr<const GameRecord>> records;
    for (auto& r : _records.values())
        if (mapUuids.contains(r->mapUuid())) records.push_back(std::move(r));
    return copyOf(newest(records, modified));
}

QCoro::Task<UserSettings> DatabaseServiceImpl::getUserSettings() {
    checkInitialized();
    const auto stored = _settings.get(QString::fromLatin1(kSettingsKey));
    co_return stored ? *stored : UserSettings{};
}

// ---- deleting ----

QCoro::Task<> DatabaseServiceImpl::deleteBattlefrontCascade(QString battlefrontUuid) {
    // Callers check the battlefront's own lock; this method looks only at the locks of maps and
    // records. A locked map keeps all its records, locked or not, though its battlefront goes. Won
    // records are deleted here, unlike in the deletions that start from a map.
    for (const auto& map : mapsOf(battlefrontUuid)) {
        if (map->locked) continue;
        for (const auto& record : recordsOf(map->uuid)) {
            if (record->locked()) continue;
            QCoro::Task<> remove = _records.remove(record->uuid());
            co_await remove;
        }
        // The records are read again after the removals, so whatever is still stored keeps the
        // map. Of three records with one locked, two go and the map stays; with none locked, the
        // map goes too.
        if (recordsOf(map->uuid).empty()) {
            QCoro::Task<> remove = _maps.remove(map->uuid);
            co_await remove;
        }
    }
    // Removed last, so that after a failure above the battlefront is still there and the deletion
    // can be repeated for what is left.
    QCoro::Task<> remove = _battlefronts.remove(battlefrontUuid);
    co_await remove;
}

QCoro::Task<> DatabaseServiceImpl::deleteBattlefront(QString uuid) {
    checkInitialized();
    const auto battlefront = _battlefronts.get(uuid);
    if (!battlefront || battlefront->locked) co_return;
    QCoro::Task<> cascade = deleteBattlefrontCascade(uuid);
    co_await cascade;
}

QCoro::Task<> DatabaseServiceImpl::deleteNonWinNonLockedRecordsForMap(QString mapUuid) {
    checkInitialized();
    // Records whose map is not stored are left alone.
    if (!_maps.get(mapUuid)) co_return;
    for (const auto& record : recordsOf(mapUuid)) {
        if (record->locked() || record->isWin()) continue;
        QCoro::Task<> remove = _records.remove(record->uuid());
        co_await remove;
    }
}

QCoro::Task<> DatabaseServiceImpl::deleteMapAndRelatedRecords(QString mapUuid) {
    checkInitialized();
    const auto map = _maps.get(mapUuid);
    if (!map || map->locked) co_return;
    for (const auto& record : recordsOf(mapUuid)) {
        if (record->locked() || record->isWin()) continue;
        QCoro::Task<> remove = _records.remove(record->uuid());
        co_await remove;
    }
    // A locked or won record left by the loop keeps the map, so a map with one win and two losses
    // ends up with just the win.
    if (recordsOf(mapUuid).empty()) {
        QCoro::Task<> remove = _maps.remove(mapUuid);
        co_await remove;
    }
}

bool DatabaseServiceImpl::holdsAWin(const QString& battlefrontUuid) const {
    for (const auto& map : mapsOf(battlefrontUuid))
        for (const auto& record : recordsOf(map->uuid))
            if (record->isWin()) return true;
    return false;
}

QCoro::Task<> DatabaseServiceImpl::cleanLevelZeroUnlockedBattlefronts() {
    checkInitialized();
    // Battlefronts are removed while this loop runs, so it relies on values() giving a list
    // separate from the box.
    for (const auto& battlefront : _battlefronts.values()) {
        // Tests for exactly 0, so newbie battlefronts with a negative level are not touched.
        if (battlefront->locked || battlefront->latestLevel != 0) continue;
        // A battlefront whose first level was won stays at level 0 until the next level starts:
        // it is kept, with its maps and records, and only battlefronts given up before any
        // win go.
        if (holdsAWin(battlefront->uuid)) continue;
        QCoro::Task<> cascade = deleteBattlefrontCascade(battlefront->uuid);
        co_await cascade;
    }
}

QCoro::Task<> DatabaseServiceImpl::cleanupDatabase() {
    checkInitialized();
    // A store failure here ends the clean-up before the skipped version is cleared; a failure of
    // the clearing itself is only logged.
    QCoro::Task<> clean = _cleanReplayBattlefronts();
    co_await clean;
    QCoro::Task<> clear = _clearSkippedUpdateVersion();
    co_await clear;
}

// ---- start-up repairs ----

QCoro::Task<> DatabaseServiceImpl::_cleanReplayBattlefronts() {
    checkInitialized();
    int battlefronts = 0, maps = 0, records = 0;
    for (const auto& battlefront : _battlefronts.values()) {
        // Locks are not consulted here: a replay battlefront goes with all its maps and records,
        // locked or won.
        if (battlefront->origin != BattlefrontOrigin::replay) continue;
        for (const auto& map : mapsOf(battlefront->uuid)) {
            for (const auto& record : recordsOf(map->uuid)) {
                QCoro::Task<> remove = _records.remove(record->uuid());
                co_await remove;
                ++records;
            }
            QCoro::Task<> remove = _maps.remove(map->uuid);
            co_await remove;
            ++maps;
        }
        // The pass finds maps and records only through their battlefront. Were it removed first,
        // an interruption would leave children that no later run of this pass could reach.
        QCoro::Task<> remove = _battlefronts.remove(battlefront->uuid);
        co_await remove;
        ++battlefronts;
    }
    if (battlefronts || maps || records)
        debugPrint(QStringLiteral("DatabaseService: 清理了 %1 个回放战线, %2 个地图, %3 个游戏记录")
                       .arg(battlefronts)
                       .arg(maps)
                       .arg(records));
}

QCoro::Task<> DatabaseServiceImpl::_fixCompletedAtForCompletedMaps() {
    try {
        checkInitialized();
        int fixed = 0;
        for (const auto& map : _maps.values()) {
            // Maps that already have a time are skipped, so repeated runs leave earlier repairs as
            // they are.
            if (map->completedAt) continue;
            std::vector<std::shared_ptr<const GameRecord>> wins;
            for (auto& r : recordsOf(map->uuid))
                if (r->isWin()) wins.push_back(std::move(r));
            const auto first = oldest(wins, modified);
            if (!first) continue;
            // The win is chosen by modification time, but its end time is preferred as the result.
            // For wins modified at 10:00 (ended 09:50) and 12:00, completedAt becomes 09:50;
            // without an end time it becomes 10:00.
            const DateTime completedAt = first->endTime().value_or(first->lastModifiedTime());
            // The stored map is shared and constant, so a changed copy replaces it under the same
            // uuid.
            MapData repaired = map->copyWith({.completedAt = completedAt});
            QCoro::Task<> put = _maps.put(map->uuid, std::move(repaired));
            co_await put;
            ++fixed;
        }
        if (fixed > 0)
            debugPrint(QStringLiteral("DatabaseService: 已修复 %1 个已完成地图的completedAt字段").arg(fixed));
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("DatabaseService: 修复completedAt时发生错误: ") + failureText(e));
    }
}

QCoro::Task<> DatabaseServiceImpl::_clearSkippedUpdateVersion() {
    try {
        // This box is not among the four bound members: it is opened for this one removal and
        // closed again afterwards. Exceptions are logged and not passed on, so cleanupDatabase()
        // still completes.
        QCoro::Task<std::shared_ptr<Box>> open = _store.openBox(QString::fromLatin1(kUpdatePrefsBox));
        const std::shared_ptr<Box> box = co_await open;
        QCoro::Task<> remove = box->remove(BoxKey(QString::fromLatin1(kSkippedVersionKey)));
        co_await remove;
        QCoro::Task<> close = box->close();
        co_await close;
        debugPrint(QStringLiteral("DatabaseService: 已清理跳过的自动更新版本记录"));
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("DatabaseService: 清理跳过版本记录时发生错误: ") + failureText(e));
    }
}

}  // namespace zelvar
