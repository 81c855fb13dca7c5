/*
 * Keeps battlefronts, maps and records in three public maps, so a test can fill and inspect them
 * directly and also pass the object to code that expects the database or the entry remover. Saves
 * and removals first go through `check`, which throws when `failWrites` is set, and only then
 * touch the maps. The coroutines wait for nothing, so their work is done when the call returns; a
 * failure is reported when the task is awaited.
 */
#pragma once
// The database service in memory, for the sync and cloud tests: the same contract, maps keyed
// by UUID in key order, and exact removals for the conflict repair. A switch makes every
// write fail, to show that failures are logged and lose nothing.
#include <algorithm>
#include <map>

#include "core/util/errors.h"
#include "cloud/battlefronts_sync_service.h"
#include "storage/database_service.h"

namespace zelvar::test {

class MemoryDatabase final : public DatabaseService, public SyncEntryRemover {
public:
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> saveMap(MapData map) override {
        // Checked before anything changes, so a failed save leaves both the stored entries and the
        // `writes` count as they were.
        check();
        // Saving the same UUID again replaces the entry and still counts as a write.
        maps.insert_or_assign(map.uuid, map);
        ++writes;
        co_return;
    }
    QCoro::Task<> saveRecord(GameRecord record) override {
        check();
        records.insert_or_assign(record.uuid(), record);
        ++writes;
        co_return;
    }
    QCoro::Task<> saveBattlefront(Battlefront battlefront) override {
        check();
        battlefronts.insert_or_assign(battlefront.uuid, battlefront);
        ++writes;
        co_return;
    }
    std::optional<MapData> getMap(const QString& uuid) const override { return find(maps, uuid); }
    std::optional<GameRecord> getRecord(const QString& uuid) const override { return find(records, uuid); }
    std::optional<Battlefront> getBattlefront(const QString& uuid) const override { return find(battlefronts, uuid); }
    std::vector<MapData> getMapsByBattlefrontUuid(const QString& uuid) const override {
        std::vector<MapData> out;
        for (const auto& [k, m] : maps)
            if (m.battlefrontUuid == uuid) out.push_back(m);
        return out;
    }
    std::vector<GameRecord> getRecordsByMapUuid(const QString& uuid) const override {
        std::vector<GameRecord> out;
        for (const auto& [k, r] : records)
            if (r.mapUuid() == uuid) out.push_back(r);
        return out;
    }
    std::vector<Battlefront> getNotReplayBattlefronts(bool newestFirst) const override {
        std::vector<Battlefront> out;
        for (const auto& [k, b] : battlefronts)
            if (b.origin != BattlefrontOrigin::replay) out.push_back(b);
        // Both comparisons are strict, as the sort requires. Battlefronts with equal `lastUpdated`
        // keep their UUID order in either direction, so results are repeatable.
        std::stable_sort(out.begin(), out.end(), [&](const Battlefront& a, const Battlefront& b) {
            return newestFirst ? a.lastUpdated.isAfter(b.lastUpdated) : a.lastUpdated.isBefore(b.lastUpdated);
        });
        return out;
    }
    // From here to `cleanupDatabase` the answers are fixed and do not depend on what is stored:
    // the count is 0 even with battlefronts present.
    QCoro::Task<int> getBattlefrontsCount() override { co_return 0; }
    QCoro::Task<int> getNewbieBattlefrontsCount() override { co_return 0; }
    std::optional<GameRecord> getLatestRecord() const override { return std::nullopt; }
    std::optional<Battlefront> getLatestBattlefront() const override { return std::nullopt; }
    bool hasContinueGame() const override { return false; }
    std::optional<GameRecord> getRecordByBattlefront(const Battlefront&, std::optional<int>) const override { return std::nullopt; }
    QCoro::Task<UserSettings> getUserSettings() override { co_return UserSettings{}; }
    // The settings are discarded, so a later `getUserSettings` still returns the defaults.
    QCoro::Task<> saveUserSettings(UserSettings) override { co_return; }
    // This and the three methods after it change nothing; entries are taken out through the
    // `remove` methods below.
    QCoro::Task<> deleteBattlefront(QString) override { co_return; }
    QCoro::Task<> deleteNonWinNonLockedRecordsForMap(QString) override { co_return; }
    QCoro::Task<> deleteMapAndRelatedRecords(QString) override { co_return; }
    QCoro::Task<> cleanLevelZeroUnlockedBattlefronts() override { co_return; }
    QCoro::Task<> cleanupDatabase() override {
        // Only the call is counted, and `failWrites` does not affect it.
        ++cleanups;
        co_return;
    }

    // Erases just this entry: the battlefront's maps and records stay, and an unknown UUID is no
    // error. Removals obey `failWrites` but do not add to `writes`.
    QCoro::Task<> removeBattlefront(QString uuid) override {
        check();
        battlefronts.erase(uuid);
        co_return;
    }
    QCoro::Task<> removeMap(QString uuid) override {
        check();
        maps.erase(uuid);
        co_return;
    }
    QCoro::Task<> removeRecord(QString uuid) override {
        check();
        records.erase(uuid);
        co_return;
    }

    // Entries a test puts here directly bypass both `check` and the `writes` count.
    std::map<QString, Battlefront> battlefronts;
    std::map<QString, MapData> maps;
    std::map<QString, GameRecord> records;
    int writes = 0;
    int cleanups = 0;
    bool failWrites = false;

private:
    void check() const {
        if (failWrites) throw StateError(QStringLiteral("disk full"));
    }
    // Returns a copy of the entry, so changing the result does not change the store, and an
    // unknown key gives nothing without adding an entry.
    template <typename M>
    static std::optional<typename M::mapped_type> find(const M& m, const QString& k) {
        const auto it = m.find(k);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace zelvar::test
