/*
 * Declares the store's operations over three tables and one optional settings value. Queries that
 * return plain values answer at once, while saves, deletions and a few reads are coroutines to be
 * awaited. The private helpers are plain functions, so the coroutines can share them without
 * awaiting.
 */
#pragma once
// A DatabaseService that keeps everything in memory: a small stand-in for the settings holder's
// tests, where a subclass can make single operations fail.
#include <QHash>

#include "storage/database_service.h"

namespace zelvar {

class MemoryDatabaseService : public DatabaseService {
public:
    // Drops the replays but leaves other rows and the settings, so calling it on a filled store
    // keeps ordinary games.
    QCoro::Task<> initialize() override;

    QCoro::Task<> saveMap(MapData map) override;
    QCoro::Task<> saveRecord(GameRecord record) override;
    QCoro::Task<> saveBattlefront(Battlefront battlefront) override;

    std::optional<MapData> getMap(const QString& uuid) const override;
    std::optional<GameRecord> getRecord(const QString& uuid) const override;
    std::optional<Battlefront> getBattlefront(const QString& uuid) const override;

    std::vector<MapData> getMapsByBattlefrontUuid(const QString& battlefrontUuid) const override;
    std::vector<GameRecord> getRecordsByMapUuid(const QString& mapUuid) const override;
    std::vector<Battlefront> getNotReplayBattlefronts(bool newestFirst) const override;
    QCoro::Task<int> getBattlefrontsCount() override;
    QCoro::Task<int> getNewbieBattlefrontsCount() override;
    std::optional<GameRecord> getLatestRecord() const override;
    std::optional<Battlefront> getLatestBattlefront() const override;
    bool hasContinueGame() const override;
    std::optional<GameRecord> getRecordByBattlefront(const Battlefront& battlefront,
                                                     std::optional<int> level = std::nullopt) const override;

    QCoro::Task<UserSettings> getUserSettings() override;
    QCoro::Task<> saveUserSettings(UserSettings settings) override;

    QCoro::Task<> deleteBattlefront(QString uuid) override;
    QCoro::Task<> deleteNonWinNonLockedRecordsForMap(QString mapUuid) override;
    QCoro::Task<> deleteMapAndRelatedRecords(QString mapUuid) override;
    QCoro::Task<> cleanLevelZeroUnlockedBattlefronts() override;
    QCoro::Task<> cleanupDatabase() override;

private:
    void removeReplayBattlefronts();
    // Does nothing for an unknown or locked uuid, so callers need not check first.
    void deleteBattlefrontNow(const QString& uuid);
    void deleteUnlockedRecordsOf(const QString& mapUuid);

    // Each key must equal the uuid inside its value, since deletions take uuids from the rows and
    // erase by them. The save methods keep this by using the row's own uuid as the key.
    std::map<QString, MapData> _maps;
    std::map<QString, GameRecord> _records;
    std::map<QString, Battlefront> _battlefronts;
    // Empty until the first save; reading it then gives default settings.
    std::optional<UserSettings> _settings;
};

}  // namespace zelvar
