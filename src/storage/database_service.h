#pragma once
// The one way the game logic, the screens, the settings and the cloud synchronisation reach the
// stored records. The implementation works on the four typed boxes opened at start-up ("maps",
// "records", "settings", "battlefronts"); several service objects may exist and they see the
// same data because they share the open boxes.
//
// Reads answer at once from memory. Writes and deletions are asynchronous: their tasks complete
// when the frames are on disk. "Key order" is the store's key order: ascending uuid.
//
// Every operation except the clearing of the skipped update version fails with a StateError
// until initialize() has run. Store failures reach the caller unchanged; the deletion cascades
// are not transactions (a failure part-way keeps the deletions done so far).
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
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
    // The deleteBattlefront cascade for every unlocked battlefront whose latestLevel is 0.
    virtual QCoro::Task<> cleanLevelZeroUnlockedBattlefronts() = 0;
    // Removes replay battlefronts, then forgets the update version the user chose to skip.
    virtual QCoro::Task<> cleanupDatabase() = 0;
};

}  // namespace zelvar
