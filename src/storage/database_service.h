#pragma once
// The one way the game logic, the screens, the settings and the cloud synchronisation reach the
// stored records. The implementation works on the four typed boxes opened at start-up ("maps",
// "records", "settings", "battlefronts"); several service objects may exist and they see the
// same data because they share the open boxes.
//
// Reads answer at once from memory. Writes and deletions complete when the boxes in memory hold
// them, so the next read sees them; the store's worker writes their frames to the files in the
// background, in the order they were made, and the flushes that end a level follow them there.
// A failure of that disk work is logged and makes the next write (or flush, or close) of the
// same box fail with it. "Key order" is the store's key order: ascending uuid.
//
// Every operation except the clearing of the skipped update version fails with a StateError
// until initialize() has run. Store failures reach the caller unchanged; the deletion cascades
// are not transactions (a failure part-way keeps the deletions done so far).
#include <QCoro/QCoroTask>
#include <QString>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/records/battlefront.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/records/user_settings.h"

namespace zelvar {

class DatabaseService {
public:
    virtual ~DatabaseService() = default;

    // Binds the open boxes, then removes replay battlefronts (with all their maps and records)
    // and fills in a missing completedAt of maps that have a won record. May be called again.
    virtual QCoro::Task<> initialize() = 0;

    // Put under the record's uuid, replacing any stored version.
    virtual QCoro::Task<> saveMap(MapData map) = 0;
    virtual QCoro::Task<> saveRecord(GameRecord record) = 0;
    virtual QCoro::Task<> saveBattlefront(Battlefront battlefront) = 0;

    virtual std::optional<MapData> getMap(const QString& uuid) const = 0;
    virtual std::optional<GameRecord> getRecord(const QString& uuid) const = 0;
    virtual std::optional<Battlefront> getBattlefront(const QString& uuid) const = 0;

    // In key order.
    virtual std::vector<MapData> getMapsByBattlefrontUuid(const QString& battlefrontUuid) const = 0;
    virtual std::vector<GameRecord> getRecordsByMapUuid(const QString& mapUuid) const = 0;

    // Battlefronts whose origin is not replay, by lastUpdated (newest first when asked).
    virtual std::vector<Battlefront> getNotReplayBattlefronts(bool newestFirst) const = 0;
    // Non-replay battlefronts with latestLevel >= 0, and with latestLevel < 0 (newbie).
    virtual QCoro::Task<int> getBattlefrontsCount() = 0;
    virtual QCoro::Task<int> getNewbieBattlefrontsCount() = 0;

    // The most recently modified record outside replay battlefronts.
    virtual std::optional<GameRecord> getLatestRecord() const = 0;
    // latest record -> its map -> the map's battlefront; nothing when a link is missing.
    virtual std::optional<Battlefront> getLatestBattlefront() const = 0;
    virtual bool hasContinueGame() const = 0;
    // The most recently modified record on the battlefront's maps of `level` (default: the
    // battlefront's latestLevel).
    virtual std::optional<GameRecord> getRecordByBattlefront(const Battlefront& battlefront,
                                                             std::optional<int> level = std::nullopt) const = 0;

    // The stored settings, or the defaults (not written) when none are stored.
    virtual QCoro::Task<UserSettings> getUserSettings() = 0;
    virtual QCoro::Task<> saveUserSettings(UserSettings settings) = 0;

    // Unless the battlefront is missing or locked: every unlocked map loses its unlocked
    // records and, when none is left, the map itself; then the battlefront goes.
    virtual QCoro::Task<> deleteBattlefront(QString uuid) = 0;
    // Deletes the map's records that are neither locked nor won.
    virtual QCoro::Task<> deleteNonWinNonLockedRecordsForMap(QString mapUuid) = 0;
    // For an unlocked map: as above, then the map itself when no record of it is left.
    virtual QCoro::Task<> deleteMapAndRelatedRecords(QString mapUuid) = 0;
    // The deleteBattlefront cascade for every unlocked battlefront whose latestLevel is 0 and
    // none of whose records is a win (a battlefront given up before its first win); a won first
    // level is kept with its maps and records.
    virtual QCoro::Task<> cleanLevelZeroUnlockedBattlefronts() = 0;
    // Removes replay battlefronts, then forgets the update version the user chose to skip.
    virtual QCoro::Task<> cleanupDatabase() = 0;

    // ---- who writes which field -------------------------------------------------------------
    // The game and synchronisation save the same records at different moments, and neither
    // undoes the other's writes. Synchronisation owns a battlefront's lastSyncAt and
    // remoteLatestLevel (and the name and description of a downloaded battlefront) and the
    // lastSyncAt of maps and records; the game owns every other field. Each merge below reads
    // the stored version and writes in the same step, with no wait in between, so a write of
    // the other side cannot fall between the read and the write.

    // `battlefront` with the synchronisation fields of the version stored under its uuid: the
    // stored lastSyncAt (the given one when none is stored), the higher remoteLatestLevel, and
    // for a downloaded battlefront the stored name and description. What the game saves.
    Battlefront withStoredSyncFields(Battlefront battlefront) const {
        const std::optional<Battlefront> stored = getBattlefront(battlefront.uuid);
        if (!stored) return battlefront;
        if (stored->lastSyncAt) battlefront.lastSyncAt = stored->lastSyncAt;
        battlefront.remoteLatestLevel = std::max(battlefront.remoteLatestLevel, stored->remoteLatestLevel);
        if (stored->origin == BattlefrontOrigin::remote && battlefront.origin == BattlefrontOrigin::remote) {
            battlefront.name = stored->name;
            battlefront.description = stored->description;
        }
        return battlefront;
    }
    MapData withStoredSyncFields(MapData map) const {
        const std::optional<MapData> stored = getMap(map.uuid);
        if (stored && stored->lastSyncAt) map.lastSyncAt = stored->lastSyncAt;
        return map;
    }
    GameRecord withStoredSyncFields(GameRecord record) const {
        const std::optional<DateTime> stored = storedRecordSyncTime(record.uuid());
        if (stored && record.lastSyncAt() != stored) return record.copyWith({.lastSyncAt = *stored});
        return record;
    }
    // The sync time of the record stored under `uuid`, if any. Read on every save of a game in
    // progress: implementations answer it without copying the record's actions.
    virtual std::optional<DateTime> storedRecordSyncTime(const QString& uuid) const {
        const std::optional<GameRecord> stored = getRecord(uuid);
        return stored ? stored->lastSyncAt() : std::nullopt;
    }

    // Synchronisation's writes: the version stored at this moment with only these fields
    // changed. Nothing is written, and the answer is false, when nothing is stored under `uuid`.
    struct BattlefrontSyncFields {
        std::optional<DateTime> lastSyncAt{};
        std::optional<int> remoteLatestLevel{};
        // A downloaded battlefront's name and description, as its owner has them now.
        std::optional<std::pair<QString, std::optional<QString>>> nameAndDescription{};
    };
    QCoro::Task<bool> saveBattlefrontSyncFields(QString uuid, BattlefrontSyncFields fields) {
        std::optional<Battlefront> stored = getBattlefront(uuid);
        if (!stored) co_return false;
        if (fields.lastSyncAt) stored->lastSyncAt = fields.lastSyncAt;
        if (fields.remoteLatestLevel) stored->remoteLatestLevel = *fields.remoteLatestLevel;
        if (fields.nameAndDescription) {
            stored->name = fields.nameAndDescription->first;
            stored->description = fields.nameAndDescription->second;
        }
        auto saving = saveBattlefront(*stored);
        co_await saving;
        co_return true;
    }
    QCoro::Task<bool> saveMapSyncTime(QString uuid, DateTime lastSyncAt) {
        std::optional<MapData> stored = getMap(uuid);
        if (!stored) co_return false;
        stored->lastSyncAt = lastSyncAt;
        auto saving = saveMap(*stored);
        co_await saving;
        co_return true;
    }
    QCoro::Task<bool> saveRecordSyncTime(QString uuid, DateTime lastSyncAt) {
        const std::optional<GameRecord> stored = getRecord(uuid);
        if (!stored) co_return false;
        auto saving = saveRecord(stored->copyWith({.lastSyncAt = lastSyncAt}));
        co_await saving;
        co_return true;
    }
};

}  // namespace zelvar
