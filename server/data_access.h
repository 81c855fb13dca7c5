#pragma once
// Every statement the endpoints run on the service's tables, in one place: the rows come back
// as plain values, read from their columns by name.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "upload.h"

namespace zelvar::server {

// One battlefront of the leaderboard with its device, as a page shows it.
struct LeaderboardRow {
    QString uuid, name, description, createdAt, lastUpdated, owner, platform, locale, nickname;
    bool hasDescription = false, hasNickname = false;
    int miningMethod = 0, latestLevel = 0;
    long long lastSyncAt = 0;
    // The row's JSON text before and after the value of its device's "isMe".
    void makeText(std::string& before, std::string& after) const;
};

struct DeviceBrief {
    QString platform = QStringLiteral("unknown"), locale = QStringLiteral("en_US");
    std::optional<QString> nickname;
};

struct BattlefrontHead {
    QString uuid, name;
    std::optional<QString> description;
    QString createdAt, lastUpdated;
    int latestLevel = 0;
    long long lastSyncAt = 0;
    QString owner;
};

struct StoredMapRow {
    QString uuid, bitmap, createdAt, completedAt, battlefront;
    int mineCount = 0, level = 0, firstClickX = 0, firstClickY = 0;
    std::optional<QString> previousMapUuid;
    long long lastSyncAt = 0;
};

struct MapBriefRow {
    QString uuid, completedAt;
    int level = 0, mineCount = 0;
};

struct RecordRow {
    QString uuid, mapUuid, startTime;
    std::optional<QString> endTime;
    long long durationSeconds = 0;
    int totalActions = 0, miningMethod = 0;
    QString actions;  // read only by records()
};

// A stored record with what its replay page shows beside it: its map's layout, its
// battlefront's name and description, and the nickname of the battlefront's device.
struct ReplayRow {
    RecordRow record;  // with its actions
    bool isWin = false;
    QString bitmap;
    int mineCount = 0, level = 0, firstClickX = 0, firstClickY = 0;
    QString battlefront, name;
    std::optional<QString> description, nickname;
};

// What an upload compares of a stored map: its owners and its layout.
struct StoredMap {
    QString battlefront, device, bitmap;
    int level = 0, firstClickX = 0, firstClickY = 0;
};

// What an upload compares of a stored record: its map, its owner and the digest of its check.
struct StoredRecord {
    QString mapUuid, device, digest;
};

class DataAccess {
public:
    explicit DataAccess(Database& db) : _db(db) {}

    bool isPostgres() const { return _db.isPostgres(); }
    // Runs `body` in one transaction (see Database::transaction).
    void transaction(const std::function<void()>& body) { _db.transaction(body); }

    // Devices and their tokens.
    std::optional<QString> deviceOfToken(const QString& tokenHash);
    struct Registration {
        std::optional<QString> nickname;
        long long count = 0;
    };
    // Registers the device (again) with a new token, keeping its newest `tokensKept` tokens.
    Registration registerDevice(const QString& device, const QString& platform, const QString& locale,
                                const QString& info, std::int64_t now, std::int64_t tokenAt, const QString& tokenHash,
                                int tokensKept);
    void setNickname(const QString& device, const QString& nickname);
    // The device as others see it; the defaults when it is unknown.
    DeviceBrief deviceBrief(const QString& device);

    // Battlefronts as the game reads them.
    std::optional<BattlefrontHead> battlefront(const QString& uuid);
    // The maps of a battlefront, its own and those its records were played on (a battlefront
    // taken over from another device continues on that device's maps), by level.
    std::vector<MapBriefRow> mapBriefs(const QString& battlefront);
    std::vector<StoredMapRow> maps(const QString& battlefront);
    // The map of a level, INDEX counting the level's maps in the order they were completed.
    std::optional<StoredMapRow> map(const QString& battlefront, int level, int index);
    // The battlefront's records in the order they started; `withActions` reads their actions too.
    std::vector<RecordRow> records(const QString& battlefront, bool withActions);
    // One record for its replay page; nothing for an unknown identifier.
    std::optional<ReplayRow> replayRecord(const QString& recordUuid);
    long long countBattlefronts();
    // One page of the leaderboard, ranked as the ranking index orders it.
    std::vector<LeaderboardRow> leaderboardPage(long long first, int limit);
    // The first `ranks` of the leaderboard and the count of all, in one statement.
    std::vector<LeaderboardRow> leaderboardTop(int ranks, long long& total);
    // A mark that differs from an earlier one whenever a write may have been committed between
    // the two, by any connection.
    QString changeMark();

    // What an upload reads and writes.
    std::map<QString, StoredMap> storedMaps(const QString& battlefront);
    std::map<QString, StoredRecord> storedRecords(const QString& battlefront);
    // The battlefront's owner; with `lock`, the row stays locked to the end of the transaction.
    std::optional<QString> battlefrontOwner(const QString& uuid, bool lock = false);
    void insertBattlefront(const UploadBattlefront& b, const QString& device, std::int64_t now);
    // Inserts the map when it is absent and reads what is stored under its identifier (locked).
    std::optional<StoredMap> insertMap(const UploadMap& m, const QString& battlefront, const QString& device,
                                       std::int64_t now);
    void touchMap(const QString& uuid, std::int64_t now);
    // Moves the sync time of stored maps.
    void touchMaps(const QStringList& maps, std::int64_t now);
    // A stored map's layout, for checking a record of it that comes without its map.
    std::optional<UploadMap> mapLayout(const QString& uuid);
    // Inserts the record when it is absent and reads what is stored under its identifier (locked).
    std::optional<StoredRecord> insertRecord(const UploadRecord& g, const QString& battlefront, const QString& device,
                                             std::int64_t now, const QString& digest);
    void setCheckDigest(const QString& record, const QString& digest);
    // Writes the battlefront's own fields, its level as its checked records allow, the sync time
    // and the upload's mark (a battlefront of another device is left as it is).
    void updateBattlefront(const UploadBattlefront& b, const QString& device, std::int64_t now, const QString& mark);
    // As updateBattlefront, with the sync time of `maps` (stored maps of the device), all at once
    // on PostgreSQL; false when the battlefront is not the device's (nothing written).
    bool updateBattlefrontAndMaps(const UploadBattlefront& b, const QString& device, std::int64_t now,
                                  const QString& mark, const QStringList& maps);
    // The sync time of a battlefront whose upload mark is still `mark`, and of its `maps`; false
    // when it holds another upload now (nothing written).
    bool touchUnchanged(const QString& battlefront, const QString& device, const QString& mark, const QStringList& maps,
                        std::int64_t now);

private:
    bool _writeSync(const QString& battlefrontUpdate, const QVariantList& values, const QStringList& maps,
                    std::int64_t now, const QString& device);
    QString _updateStatement() const;
    QVariantList _updateValues(const UploadBattlefront& b, const QString& device, std::int64_t now,
                               const QString& mark) const;
    Database& _db;
};

}  // namespace zelvar::server
