/*
 * Keeps battlefronts, maps and records in three tables keyed by uuid and answers queries by key or
 * by a scan. A record names its map and a map names its battlefront, so a search from a
 * battlefront goes down through its maps to their records, while the search for the latest game
 * goes from a record back up. Those links are plain strings, so a lookup along them may come back
 * empty. Deletions leave locked rows in place, except for the removal of replays, which runs at
 * start and on cleanup.
 */
#include "memory_database_service.h"

#include <algorithm>

namespace zelvar {

static bool earlier(const DateTime& a, const DateTime& b) { return (a - b).count() < 0; }

QCoro::Task<> MemoryDatabaseService::initialize() {
    removeReplayBattlefronts();
    co_return;
}

QCoro::Task<> MemoryDatabaseService::saveMap(MapData map) {
    _maps.insert_or_assign(map.uuid, map);
    co_return;
}
QCoro::Task<> MemoryDatabaseService::saveRecord(GameRecord record) {
    _records.insert_or_assign(record.uuid(), record);
    co_return;
}
QCoro::Task<> MemoryDatabaseService::saveBattlefront(Battlefront battlefront) {
    _battlefronts.insert_or_assign(battlefront.uuid, battlefront);
    co_return;
}

template <typename M>
static auto find(const M& m, const QString& key) -> std::optional<typename M::mapped_type> {
    // Hands back a copy of the row, so a caller's changes reach the table only through a save
    // call.
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

std::optional<MapData> MemoryDatabaseService::getMap(const QString& uuid) const { return find(_maps, uuid); }
std::optional<GameRecord> MemoryDatabaseService::getRecord(const QString& uuid) const { return find(_records, uuid); }
std::optional<Battlefront> MemoryDatabaseService::getBattlefront(const QString& uuid) const {
    return find(_battlefronts, uuid);
}

std::vector<MapData> MemoryDatabaseService::getMapsByBattlefrontUuid(const QString& battlefrontUuid) const {
    std::vector<MapData> out;
    for (const auto& [k, m] : _maps)
        if (m.battlefrontUuid == battlefrontUuid) out.push_back(m);
    return out;
}

std::vector<GameRecord> MemoryDatabaseService::getRecordsByMapUuid(const QString& mapUuid) const {
    std::vector<GameRecord> out;
    for (const auto& [k, r] : _records)
        if (r.mapUuid() == mapUuid) out.push_back(r);
    return out;
}

std::vector<Battlefront> MemoryDatabaseService::getNotReplayBattlefronts(bool newestFirst) const {
    std::vector<Battlefront> out;
    for (const auto& [k, b] : _battlefronts)
        if (b.origin != BattlefrontOrigin::replay) out.push_back(b);
    // The arguments are swapped for newest first instead of negating the result, which keeps the
    // comparison strict as the sort requires. Battlefronts with equal times stay in uuid order in
    // both directions.
    std::stable_sort(out.begin(), out.end(), [newestFirst](const Battlefront& a, const Battlefront& b) {
        return newestFirst ? earlier(b.lastUpdated, a.lastUpdated) : earlier(a.lastUpdated, b.lastUpdated);
    });
    return out;
}

QCoro::Task<int> MemoryDatabaseService::getBattlefrontsCount() {
    int n = 0;
    // Levels below zero are left to getNewbieBattlefrontsCount, so the two counts share no
    // battlefront: levels -1, 0 and 3 give 2 here and 1 there.
    for (const auto& b : getNotReplayBattlefronts(false)) n += b.latestLevel >= 0 ? 1 : 0;
    co_return n;
}

QCoro::Task<int> MemoryDatabaseService::getNewbieBattlefrontsCount() {
    int n = 0;
    for (const auto& b : getNotReplayBattlefronts(false)) n += b.latestLevel < 0 ? 1 : 0;
    co_return n;
}

std::optional<GameRecord> MemoryDatabaseService::getLatestRecord() const {
    std::optional<GameRecord> best;
    for (const auto& [k, r] : _records) {
        auto map = getMap(r.mapUuid());
        if (map) {
            auto b = getBattlefront(map->battlefrontUuid);
            // Only a record traced to a replay is passed over; one whose map or battlefront is
            // gone still competes.
            if (b && b->origin == BattlefrontOrigin::replay) continue;
        }
        // The strict comparison means that of two records with the same time, the one with the
        // smaller uuid stays.
        if (!best || earlier(best->lastModifiedTime(), r.lastModifiedTime())) best = r;
    }
    return best;
}

std::optional<Battlefront> MemoryDatabaseService::getLatestBattlefront() const {
    auto record = getLatestRecord();
    if (!record) return std::nullopt;
    auto map = getMap(record->mapUuid());
    if (!map) return std::nullopt;
    return getBattlefront(map->battlefrontUuid);
}

bool MemoryDatabaseService::hasContinueGame() const { return getLatestBattlefront().has_value(); }

std::optional<GameRecord> MemoryDatabaseService::getRecordByBattlefront(const Battlefront& battlefront,
                                                                        std::optional<int> level) const {
    // Without a level, the battlefront passed in decides through its own latestLevel, not the
    // stored row of the same uuid.
    const int wanted = level.value_or(battlefront.latestLevel);
    std::optional<GameRecord> best;
    for (const auto& m : getMapsByBattlefrontUuid(battlefront.uuid)) {
        if (m.level != wanted) continue;
        // The best record carries over between maps, so if several maps share the level, the
        // newest record among all of them wins.
        for (const auto& r : getRecordsByMapUuid(m.uuid))
            if (!best || earlier(best->lastModifiedTime(), r.lastModifiedTime())) best = r;
    }
    return best;
}

QCoro::Task<UserSettings> MemoryDatabaseService::getUserSettings() { co_return _settings.value_or(UserSettings{}); }
QCoro::Task<> MemoryDatabaseService::saveUserSettings(UserSettings settings) {
    _settings = std::move(settings);
    co_return;
}

void MemoryDatabaseService::deleteUnlockedRecordsOf(const QString& mapUuid) {
    for (auto it = _records.begin(); it != _records.end();) {
        if (it->second.mapUuid() == mapUuid && !it->second.locked())
            it = _records.erase(it);
        else
            ++it;
    }
}

void MemoryDatabaseService::deleteBattlefrontNow(const QString& uuid) {
    auto b = getBattlefront(uuid);
    if (!b || b->locked) return;
    // Walks a copied list, which is why maps can be erased from the table inside the loop.
    for (const auto& m : getMapsByBattlefrontUuid(uuid)) {
        if (m.locked) continue;
        deleteUnlockedRecordsOf(m.uuid);
        // A map with a locked record stays together with that record, even though the battlefront
        // itself is erased below.
        if (getRecordsByMapUuid(m.uuid).empty()) _maps.erase(m.uuid);
    }
    _battlefronts.erase(uuid);
}

QCoro::Task<> MemoryDatabaseService::deleteBattlefront(QString uuid) {
    deleteBattlefrontNow(uuid);
    co_return;
}

QCoro::Task<> MemoryDatabaseService::deleteNonWinNonLockedRecordsForMap(QString mapUuid) {
    for (auto it = _records.begin(); it != _records.end();) {
        if (it->second.mapUuid() == mapUuid && !it->second.locked() && !it->second.isWin())
            it = _records.erase(it);
        else
            ++it;
    }
    co_return;
}

QCoro::Task<> MemoryDatabaseService::deleteMapAndRelatedRecords(QString mapUuid) {
    auto m = getMap(mapUuid);
    if (!m || m->locked) co_return;
    auto records = deleteNonWinNonLockedRecordsForMap(mapUuid);
    // The records must be gone before the check below; a won or locked record that is left keeps
    // the map.
    co_await records;
    if (getRecordsByMapUuid(mapUuid).empty()) _maps.erase(mapUuid);
}

QCoro::Task<> MemoryDatabaseService::cleanLevelZeroUnlockedBattlefronts() {
    std::vector<QString> doomed;
    // As the store's service: a battlefront that holds a won record is kept.
    const auto holdsAWin = [this](const QString& uuid) {
        for (const auto& m : getMapsByBattlefrontUuid(uuid))
            for (const auto& r : getRecordsByMapUuid(m.uuid))
                if (r.isWin()) return true;
        return false;
    };
    // Collects the keys first, because deleteBattlefrontNow erases from the table this loop walks.
    for (const auto& [k, b] : _battlefronts)
        if (!b.locked && b.latestLevel == 0 && !holdsAWin(k)) doomed.push_back(k);
    for (const auto& k : doomed) deleteBattlefrontNow(k);
    co_return;
}

void MemoryDatabaseService::removeReplayBattlefronts() {
    std::vector<QString> doomed;
    for (const auto& [k, b] : _battlefronts)
        if (b.origin == BattlefrontOrigin::replay) doomed.push_back(k);
    for (const auto& k : doomed) {
        // Locks are not consulted here: a replay goes with all its maps and records. Records go
        // before their map because they are found through the map's uuid.
        for (const auto& m : getMapsByBattlefrontUuid(k)) {
            for (const auto& r : getRecordsByMapUuid(m.uuid)) _records.erase(r.uuid());
            _maps.erase(m.uuid);
        }
        _battlefronts.erase(k);
    }
}

QCoro::Task<> MemoryDatabaseService::cleanupDatabase() {
    removeReplayBattlefronts();
    co_return;
}

}  // namespace zelvar
