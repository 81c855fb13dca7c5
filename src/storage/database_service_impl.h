#pragma once
// DatabaseService over the store's four typed boxes ("maps", "records", "settings",
// "battlefronts"), opened at start-up before initialize() binds them. Several objects may be
// made over the same store; they share its open boxes and so see the same data.
#include "storage/database_service.h"
#include "store/store.h"
#include "store/typed_box.h"

namespace zelvar {

class DatabaseServiceImpl final : public DatabaseService {
public:
    // Over the boxes of `store` (the process's store in the program, one of their own in tests).
    explicit DatabaseServiceImpl(Store& store);

    QCoro::Task<> initialize() override;

    QCoro::Task<> saveMap(MapData map) override;
    QCoro::Task<> saveRecord(GameRecord record) override;
    QCoro::Task<> saveBattlefront(Battlefront battlefront) override;

    std::optional<MapData> getMap(const QString& uuid) const override;
    std::optional<GameRecord> getRecord(const QString& uuid) const override;
    std::optional<DateTime> storedRecordSyncTime(const QString& uuid) const override;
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

    static constexpr const char* kSettingsKey = "user_settings";
    static constexpr const char* kUpdatePrefsBox = "update_prefs";
    static constexpr const char* kSkippedVersionKey = "skipped_version";

private:
    void checkInitialized() const;
    // Records and maps held in the boxes, without copying them.
    std::vector<std::shared_ptr<const MapData>> mapsOf(const QString& battlefrontUuid) const;
    std::vector<std::shared_ptr<const GameRecord>> recordsOf(const QString& mapUuid) const;
    // Whether a record of one of the battlefront's maps is a win.
    bool holdsAWin(const QString& battlefrontUuid) const;
    std::shared_ptr<const GameRecord> latestRecord() const;
    // Unlocked maps lose their unlocked records, then (when none is left) themselves; then the
    // battlefront goes.
    QCoro::Task<> deleteBattlefrontCascade(QString battlefrontUuid);

    QCoro::Task<> _cleanReplayBattlefronts();
    QCoro::Task<> _fixCompletedAtForCompletedMaps();
    QCoro::Task<> _clearSkippedUpdateVersion();

    Store& _store;
    TypedBox<MapData> _maps;
    TypedBox<GameRecord> _records;
    TypedBox<UserSettings> _settings;
    TypedBox<Battlefront> _battlefronts;
    bool _initialized = false;
};

}  // namespace zelvar
