/*
 * Holds the SQL of the service and turns its rows into the structs that the handlers work with.
 * Most queries go through _db.run with bound values and come back as Rows, which the read
 * functions take apart by column name, so a column list and its reader must change together. The
 * same texts serve SQLite and PostgreSQL, and where the two differ _db.isPostgres() chooses.
 * Inserts leave an existing row alone and read back what is stored, so the caller can compare. The
 * last methods write an upload's sync times, in one statement on PostgreSQL and in a transaction
 * on SQLite.
 */
#include "data_access.h"

#include <QSqlQuery>
#include <algorithm>

#include "core/records/map_data.h"

namespace zelvar::server {
namespace {

// A null that still has the type of a text, so that a missing value is bound as NULL with a known
// type.
const QVariant kNoText{QMetaType(QMetaType::QString)};

QVariant orNull(const std::optional<QString>& text) {
    return text ? QVariant(*text) : kNoText;
}

// The maps of a battlefront: its own, and those of another battlefront that its records were
// played on.
const char* const kBattlefrontMaps =
    "(battlefront_uuid = ? OR uuid IN (SELECT map_uuid FROM records WHERE battlefront_uuid = ?))";

// The names are unqualified, so they fit a query on maps alone; readMapRow looks for each of them.
const char* const kMapColumns =
    "uuid, bitmap, mine_count, created_at, level, first_click_x, first_click_y, previous_map_uuid, completed_at, "
    "last_sync_at, battlefront_uuid";

// What an upload compares of a stored map.
const char* const kStoredMapColumns = "battlefront_uuid, device_uuid, bitmap, level, first_click_x, first_click_y";

// A leaderboard row's columns, of battlefronts b and devices d.
const char* const kLeaderboardColumns =
    "b.uuid, b.name, b.description, b.mining_method, b.latest_level, b.created_at, b.last_updated, b.last_sync_at, "
    "b.device_uuid, d.platform, d.locale, d.nickname";

StoredMapRow readMapRow(const Rows& q) {
    StoredMapRow m;
    m.uuid = q.text("uuid");
    m.bitmap = q.text("bitmap");
    m.mineCount = q.integer("mine_count");
    m.createdAt = q.text("created_at");
    m.level = q.integer("level");
    m.firstClickX = q.integer("first_click_x");
    m.firstClickY = q.integer("first_click_y");
    m.previousMapUuid = q.optionalText("previous_map_uuid");
    m.completedAt = q.text("completed_at");
    m.lastSyncAt = q.integer64("last_sync_at");
    m.battlefront = q.text("battlefront_uuid");
    return m;
}

// The values are matched to StoredMap's fields by position. Several are of the same type, so a
// changed order would still compile.
StoredMap readStoredMap(const Rows& q) {
    return {q.text("battlefront_uuid"), q.text("device_uuid"),      q.text("bitmap"),
            q.integer("level"),         q.integer("first_click_x"), q.integer("first_click_y")};
}

// Keeps a missing description or nickname apart from an empty one by a flag beside the text, which
// stays empty when the column is NULL.
LeaderboardRow readLeaderboardRow(const Rows& q) {
    LeaderboardRow row;
    row.uuid = q.text("uuid");
    row.name = q.text("name");
    const auto description = q.optionalText("description");
    row.hasDescription = description.has_value();
    if (description) row.description = *description;
    row.miningMethod = q.integer("mining_method");
    row.latestLevel = q.integer("latest_level");
    row.createdAt = q.text("created_at");
    row.lastUpdated = q.text("last_updated");
    row.lastSyncAt = q.integer64("last_sync_at");
    row.owner = q.text("device_uuid");
    row.platform = q.text("platform");
    row.locale = q.text("locale");
    const auto nickname = q.optionalText("nickname");
    row.hasNickname = nickname.has_value();
    if (nickname) row.nickname = *nickname;
    return row;
}

}  // namespace

// Takes the token's hash, not the token, since the hash is what the table stores. No row means the
// token is unknown or has been pushed out by newer ones.
std::optional<QString> DataAccess::deviceOfToken(const QString& tokenHash) {
    Rows q = _db.run(QStringLiteral("SELECT device_uuid FROM tokens WHERE hash = ?"), {tokenHash});
    if (!q.next()) return std::nullopt;
    return q.text("device_uuid");
}

// Adds or refreshes the device, stores its new token and drops the oldest ones, all in one
// transaction. Returns the nickname and the number of registrations as they stand afterwards.
DataAccess::Registration DataAccess::registerDevice(const QString& device, const QString& platform,
                                                    const QString& locale, const QString& info, std::int64_t now,
                                                    std::int64_t tokenAt, const QString& tokenHash, int tokensKept) {
    Registration out;
    _db.transaction([&] {
        // On a repeated registration the nickname and created_at are not in the update list and so
        // survive. The count starts at 1 and grows by one, so a third registration gives 3.
        _db.run(
            QStringLiteral("INSERT INTO devices (uuid, platform, locale, nickname, info, registrations, created_at, "
                           "last_seen_at) VALUES (?, ?, ?, NULL, ?, 1, ?, ?) ON CONFLICT (uuid) DO UPDATE SET "
                           "platform = excluded.platform, locale = excluded.locale, info = excluded.info, "
                           "registrations = devices.registrations + 1, last_seen_at = excluded.last_seen_at"),
            {device, platform, locale, info, qlonglong(now), qlonglong(now)});
        _db.run(QStringLiteral("INSERT INTO tokens (hash, device_uuid, created_at) VALUES (?, ?, ?)"),
                {tokenHash, device, qlonglong(tokenAt)});
        // Runs after the insert, so the new token takes one of the kept places. With tokensKept 3
        // and tokens from times 10, 20, 30 and 40, the one from 10 goes. Equal times are ordered
        // by hash, which makes the choice definite.
        _db.run(QStringLiteral("DELETE FROM tokens WHERE device_uuid = ? AND hash NOT IN (SELECT hash FROM tokens "
                               "WHERE device_uuid = ? ORDER BY created_at DESC, hash LIMIT ?)"),
                {device, device, tokensKept});
        // Read inside the transaction, so the count belongs to this registration and not to a
        // later one.
        Rows q = _db.run(QStringLiteral("SELECT nickname, registrations FROM devices WHERE uuid = ?"), {device});
        if (q.next()) {
            out.nickname = q.optionalText("nickname");
            out.count = q.integer64("registrations");
        }
    });
    return out;
}

// An unknown device matches no row, and nothing is reported.
void DataAccess::setNickname(const QString& device, const QString& nickname) {
    _db.run(QStringLiteral("UPDATE devices SET nickname = ? WHERE uuid = ?"), {nickname, device});
}

// An unknown device gives a brief with its fields as constructed, not an error, so a battlefront
// can be shown even without its device's row.
DeviceBrief DataAccess::deviceBrief(const QString& device) {
    Rows q = _db.run(QStringLiteral("SELECT platform, locale, nickname FROM devices WHERE uuid = ?"), {device});
    DeviceBrief brief;
    if (q.next()) {
        brief.platform = q.text("platform");
        brief.locale = q.text("locale");
        brief.nickname = q.optionalText("nickname");
    }
    return brief;
}

std::optional<BattlefrontHead> DataAccess::battlefront(const QString& uuid) {
    Rows q = _db.run(QStringLiteral("SELECT uuid, name, description, created_at, last_updated, latest_level, "
                                    "last_sync_at, device_uuid FROM battlefronts WHERE uuid = ?"),
                     {uuid});
    if (!q.next()) return std::nullopt;
    BattlefrontHead b;
    b.uuid = q.text("uuid");
    b.name = q.text("name");
    b.description = q.optionalText("description");
    b.createdAt = q.text("created_at");
    b.lastUpdated = q.text("last_updated");
    b.latestLevel = q.integer("latest_level");
    b.lastSyncAt = q.integer64("last_sync_at");
    b.owner = q.text("device_uuid");
    return b;
}

// The battlefront is bound twice, once for each half of kBattlefrontMaps. A map that meets both
// conditions still comes once, because the halves are tests on one row and not a join.
std::vector<MapBriefRow> DataAccess::mapBriefs(const QString& battlefront) {
    Rows q = _db.run(QStringLiteral("SELECT uuid, level, mine_count, completed_at FROM maps WHERE ") +
                         QLatin1String(kBattlefrontMaps) + QStringLiteral(" ORDER BY level, completed_at, uuid"),
                     {battlefront, battlefront});
    // MapBriefRow is filled by position with its two texts first; swapping them would still
    // compile.
    std::vector<MapBriefRow> out;
    while (q.next())
        out.push_back({q.text("uuid"), q.text("completed_at"), q.integer("level"), q.integer("mine_count")});
    return out;
}

std::vector<StoredMapRow> DataAccess::maps(const QString& battlefront) {
    Rows q = _db.run(QStringLiteral("SELECT ") + QLatin1String(kMapColumns) + QStringLiteral(" FROM maps WHERE ") +
                         QLatin1String(kBattlefrontMaps) + QStringLiteral(" ORDER BY level, completed_at, uuid"),
                     {battlefront, battlefront});
    std::vector<StoredMapRow> out;
    while (q.next()) out.push_back(readMapRow(q));
    return out;
}

// The index counts from 0 and becomes the OFFSET, so index 1 skips one map. Completion times can
// be equal, so the uuid decides then and an index keeps meaning the same map. An index past the
// last map gives nothing. The parentheses in kBattlefrontMaps matter here: without them the level
// would restrict only the second half of its OR.
std::optional<StoredMapRow> DataAccess::map(const QString& battlefront, int level, int index) {
    Rows q = _db.run(QStringLiteral("SELECT ") + QLatin1String(kMapColumns) + QStringLiteral(" FROM maps WHERE ") +
                         QLatin1String(kBattlefrontMaps) +
                         QStringLiteral(" AND level = ? ORDER BY completed_at, uuid LIMIT 1 OFFSET ?"),
                     {battlefront, battlefront, level, index});
    if (!q.next()) return std::nullopt;
    return readMapRow(q);
}

// The actions can be long, so they are selected only on request; otherwise the field stays empty
// and must not be parsed as JSON.
std::vector<RecordRow> DataAccess::records(const QString& battlefront, bool withActions) {
    Rows q = _db.run(QStringLiteral("SELECT uuid, map_uuid, duration_seconds, total_actions, mining_method, "
                                    "start_time, end_time") +
                         (withActions ? QStringLiteral(", actions") : QString()) +
                         QStringLiteral(" FROM records WHERE battlefront_uuid = ? ORDER BY start_time, uuid"),
                     {battlefront});
    std::vector<RecordRow> out;
    while (q.next()) {
        RecordRow& g = out.emplace_back();
        g.uuid = q.text("uuid");
        g.mapUuid = q.text("map_uuid");
        g.durationSeconds = q.integer64("duration_seconds");
        g.totalActions = q.integer("total_actions");
        g.miningMethod = q.integer("mining_method");
        g.startTime = q.text("start_time");
        g.endTime = q.optionalText("end_time");
        // The column is missing from the result without withActions, so it may only be read under
        // the same condition that selected it.
        if (withActions) g.actions = q.text("actions");
    }
    return out;
}

// Gathers a record, its map and its battlefront in one query. Without the map or the battlefront
// the inner joins give no row, while a missing device only leaves the nickname absent. The
// nickname is that of the battlefront's device, not of the record's own device_uuid.
std::optional<ReplayRow> DataAccess::replayRecord(const QString& recordUuid) {
    Rows q = _db.run(
        QStringLiteral("SELECT r.uuid, r.map_uuid, r.start_time, r.end_time, r.is_win, r.duration_seconds, "
                       "r.total_actions, r.mining_method, r.actions, m.bitmap, m.mine_count, m.level, "
                       "m.first_click_x, m.first_click_y, b.uuid AS battlefront_uuid, b.name, b.description, "
                       "d.nickname FROM records r JOIN maps m ON m.uuid = r.map_uuid JOIN battlefronts b ON "
                       "b.uuid = r.battlefront_uuid LEFT JOIN devices d ON d.uuid = b.device_uuid WHERE r.uuid = ?"),
        {recordUuid});
    if (!q.next()) return std::nullopt;
    ReplayRow row;
    // A reference into the row, so filling g fills the result. The unprefixed "uuid" is the
    // record's; the battlefront's has an alias to keep the two apart.
    RecordRow& g = row.record;
    g.uuid = q.text("uuid");
    g.mapUuid = q.text("map_uuid");
    g.startTime = q.text("start_time");
    g.endTime = q.optionalText("end_time");
    g.durationSeconds = q.integer64("duration_seconds");
    g.totalActions = q.integer("total_actions");
    g.miningMethod = q.integer("mining_method");
    g.actions = q.text("actions");
    row.isWin = q.integer("is_win") != 0;
    row.bitmap = q.text("bitmap");
    row.mineCount = q.integer("mine_count");
    row.level = q.integer("level");
    row.firstClickX = q.integer("first_click_x");
    row.firstClickY = q.integer("first_click_y");
    row.battlefront = q.text("battlefront_uuid");
    row.name = q.text("name");
    row.description = q.optionalText("description");
    row.nickname = q.optionalText("nickname");
    return row;
}

long long DataAccess::countBattlefronts() {
    QSqlQuery q = _db.exec(QStringLiteral("SELECT COUNT(*) AS total FROM battlefronts"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Ranks by level from the highest, then by the earlier sync, then by uuid, so that equal rows keep
// one order between pages. The order is repeated outside because a join need not keep that of its
// subquery. For page 3 with 10 rows each, first is 20. A page past the end is empty.
std::vector<LeaderboardRow> DataAccess::leaderboardPage(long long first, int limit) {
    // The page's identifiers come from the ranking index alone; only its own rows are read.
    Rows q = _db.run(QStringLiteral("SELECT ") + QLatin1String(kLeaderboardColumns) +
                         QStringLiteral(" FROM (SELECT uuid FROM battlefronts ORDER BY latest_level DESC, "
                                        "last_sync_at, uuid LIMIT ? OFFSET ?) page JOIN battlefronts b ON b.uuid = "
                                        "page.uuid JOIN devices d ON d.uuid = b.device_uuid "
                                        "ORDER BY b.latest_level DESC, b.last_sync_at, b.uuid"),
                     {limit, first});
    std::vector<LeaderboardRow> out;
    while (q.next()) out.push_back(readLeaderboardRow(q));
    return out;
}

// Returns at most the given number of ranks, and puts the size of the whole leaderboard into
// total, whatever it held before.
std::vector<LeaderboardRow> DataAccess::leaderboardTop(int ranks, long long& total) {
    // One statement: the first ranks in the order of the ranking index, each with its device
    // looked up as the index is walked, and the count of the whole leaderboard (evaluated once).
    // The ranks' identifiers are not joined back to their table: that scans the whole table.
    Rows q = _db.run(QStringLiteral("SELECT ") + QLatin1String(kLeaderboardColumns) +
                         QStringLiteral(", (SELECT COUNT(*) FROM battlefronts) AS total "
                                        "FROM battlefronts b JOIN devices d ON d.uuid = b.device_uuid "
                                        "ORDER BY b.latest_level DESC, b.last_sync_at, b.uuid LIMIT ?"),
                     {ranks});
    std::vector<LeaderboardRow> out;
    total = 0;
    while (q.next()) {
        out.push_back(readLeaderboardRow(q));
        // Each row carries the same count, so assigning it again changes nothing.
        total = q.integer64("total");
    }
    // No rank read, so no count came with them: the leaderboard is empty, or its rows lack their
    // devices.
    if (out.empty()) total = countBattlefronts();
    return out;
}

// Returns a text that is meant only to be compared with an earlier mark; its content says nothing
// about what changed. SQLite's value can be compared only with one from the same connection, and
// it does not move with that connection's own commits.
QString DataAccess::changeMark() {
    // SQLite: a connection's data version changes with every commit of another connection.
    // PostgreSQL: a snapshot names the next transaction identifier and those still running, so
    // it changes when a transaction that writes begins and again when it ends.
    QSqlQuery q = _db.exec(_db.isPostgres() ? QStringLiteral("SELECT pg_current_snapshot()::text")
                                            : QStringLiteral("PRAGMA data_version"));
    return q.next() ? q.value(0).toString() : QString();
}

// Takes only the maps stored under this battlefront, not those of others that its records were
// played on, so it is narrower than maps().
std::map<QString, StoredMap> DataAccess::storedMaps(const QString& battlefront) {
    Rows q = _db.run(QStringLiteral("SELECT uuid, ") + QLatin1String(kStoredMapColumns) +
                         QStringLiteral(" FROM maps WHERE battlefront_uuid = ?"),
                     {battlefront});
    std::map<QString, StoredMap> out;
    while (q.next()) {
        QString uuid = q.text("uuid");
        out[std::move(uuid)] = readStoredMap(q);
    }
    return out;
}

// The digest is read here but not by insertRecord, so only these entries can be compared by it.
std::map<QString, StoredRecord> DataAccess::storedRecords(const QString& battlefront) {
    // From one covering index, without the rows and their long actions text.
    Rows q = _db.run(
        QStringLiteral("SELECT uuid, map_uuid, device_uuid, check_digest FROM records WHERE battlefront_uuid = ?"),
        {battlefront});
    std::map<QString, StoredRecord> out;
    while (q.next()) {
        QString uuid = q.text("uuid");
        // Filled by position with three texts, so the order must follow StoredRecord's fields.
        out[std::move(uuid)] = {q.text("map_uuid"), q.text("device_uuid"), q.text("check_digest")};
    }
    return out;
}

// Gives the owning device, or nothing when the battlefront does not exist. The lock lasts until
// the transaction ends, so asking for it helps only inside one. SQLite has no FOR UPDATE and lets
// one writer in at a time, so the clause is left out there.
std::optional<QString> DataAccess::battlefrontOwner(const QString& uuid, bool lock) {
    Rows q = _db.run(QStringLiteral("SELECT device_uuid FROM battlefronts WHERE uuid = ?") +
                         (lock && _db.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()),
                     {uuid});
    if (!q.next()) return std::nullopt;
    return q.text("device_uuid");
}

// The level sent by the player goes into claimed_level, while latest_level, by which the
// leaderboard ranks, starts at 0. It rises through updateBattlefront once won records are stored.
// An existing battlefront, even another device's, is left as it is, and the caller is not told.
void DataAccess::insertBattlefront(const UploadBattlefront& b, const QString& device, std::int64_t now) {
    _db.run(QStringLiteral("INSERT INTO battlefronts (uuid, device_uuid, name, description, created_at, last_updated, "
                           "claimed_level, latest_level, is_completed, mining_method, last_sync_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uuid) DO NOTHING"),
            {b.uuid, device, b.name, orNull(b.description), b.createdAt, b.lastUpdated, b.latestLevel, 0,
             int(b.isCompleted), b.miningMethod, qlonglong(now)});
}

// Returns the map as stored, whether this call added it or it was there before. The caller must
// compare the result with what it sent, since an older row may belong to another device or hold
// another layout.
std::optional<StoredMap> DataAccess::insertMap(const UploadMap& m, const QString& battlefront, const QString& device,
                                               std::int64_t now) {
    _db.run(QStringLiteral("INSERT INTO maps (uuid, battlefront_uuid, device_uuid, level, mine_count, bitmap, "
                           "created_at, completed_at, first_click_x, first_click_y, previous_map_uuid, last_sync_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uuid) DO NOTHING"),
            {m.uuid, battlefront, device, m.level, m.mineCount, m.bitmapBase64, m.createdAt, m.completedAt,
             m.firstClickX, m.firstClickY, orNull(m.previousMapUuid), qlonglong(now)});
    // On PostgreSQL the row is also locked until the transaction ends, so what the caller compares
    // does not change under it.
    Rows q = _db.run(QStringLiteral("SELECT ") + QLatin1String(kStoredMapColumns) +
                         QStringLiteral(" FROM maps WHERE uuid = ?") +
                         (_db.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()),
                     {m.uuid});
    if (!q.next()) return std::nullopt;
    return readStoredMap(q);
}

void DataAccess::touchMap(const QString& uuid, std::int64_t now) {
    _db.run(QStringLiteral("UPDATE maps SET last_sync_at = ? WHERE uuid = ?"), {qlonglong(now), uuid});
}

// Sets the sync time of any number of maps, 32 to a statement. 70 maps take three statements, the
// last with 6 identifiers of its own and 26 repeats of the 70th. An empty list runs none.
void DataAccess::touchMaps(const QStringList& maps, std::int64_t now) {
    // One statement text for any count: the last identifier fills a short batch's places.
    constexpr int kBatch = 32;
    // Built once: one placeholder in the text and 31 from the loop make the 32 of a batch.
    static const QString touch = [] {
        QString sql = QStringLiteral("UPDATE maps SET last_sync_at = ? WHERE uuid IN (?");
        for (int i = 1; i < kBatch; ++i) sql += QStringLiteral(", ?");
        return sql + QLatin1Char(')');
    }();
    for (qsizetype from = 0; from < maps.size(); from += kBatch) {
        QVariantList values{qlonglong(now)};
        // Past the end of the list the index stays at the last map. A repeat inside IN changes
        // nothing.
        for (qsizetype i = from; i < from + kBatch; ++i) values.push_back(maps[std::min(i, maps.size() - 1)]);
        _db.run(touch, values);
    }
}

// Fills only what describes the board: the stored times and the previous map are not read, so the
// result is not a full upload to be inserted again.
std::optional<UploadMap> DataAccess::mapLayout(const QString& uuid) {
    Rows q = _db.run(
        QStringLiteral("SELECT bitmap, mine_count, level, first_click_x, first_click_y FROM maps WHERE uuid = ?"),
        {uuid});
    if (!q.next()) return std::nullopt;
    UploadMap m;
    m.uuid = uuid;
    m.bitmapBase64 = q.text("bitmap");
    m.mineCount = q.integer("mine_count");
    m.level = q.integer("level");
    // The size has no column; every stored map has the standard board.
    m.width = kBoardWidth;
    m.height = kBoardHeight;
    m.firstClickX = q.integer("first_click_x");
    m.firstClickY = q.integer("first_click_y");
    return m;
}

// Like insertMap, keeps an existing record and returns the stored one's map and device for
// comparison. The total of actions is one less than the list's length, so 5 entries count as 4,
// and an empty list gives 0 and not -1.
std::optional<StoredRecord> DataAccess::insertRecord(const UploadRecord& g, const QString& battlefront,
                                                     const QString& device, std::int64_t now, const QString& digest) {
    _db.run(
        QStringLiteral("INSERT INTO records (uuid, map_uuid, battlefront_uuid, device_uuid, start_time, end_time, "
                       "is_win, duration_seconds, total_actions, mining_method, actions, last_sync_at, "
                       "check_digest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uuid) DO NOTHING"),
        {g.uuid, g.mapUuid, battlefront, device, g.startTime, orNull(g.endTime), int(g.isWin),
         qlonglong(g.durationSeconds), g.actions.empty() ? 0 : int(g.actions.size()) - 1, g.miningMethod,
         QString::fromStdString(g.actionsText()), qlonglong(now), digest});
    Rows q = _db.run(QStringLiteral("SELECT map_uuid, device_uuid FROM records WHERE uuid = ?") +
                         (_db.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString()),
                     {g.uuid});
    if (!q.next()) return std::nullopt;
    // The digest is left empty because the query does not read it; an existing record may hold
    // another than the one passed in.
    return StoredRecord{q.text("map_uuid"), q.text("device_uuid"), {}};
}

// Needed for records that exist already, since insertRecord stores a digest only with a new row.
void DataAccess::setCheckDigest(const QString& record, const QString& digest) {
    _db.run(QStringLiteral("UPDATE records SET check_digest = ? WHERE uuid = ?"), {digest, record});
}

// MAX over no won records is NULL, which COALESCE turns into 0. With levels 3 and 5 won, the level
// after is 6: a claim of 9 gives 6, and a claim of 4 gives 4. The WHERE names the device too, so
// another device's battlefront matches no row.
QString DataAccess::_updateStatement() const {
    // The leaderboard counts a level only when a checked record won the level before it: the
    // level after the highest won, never above the claimed one (and at most 0 without a win).
    // One statement, so that the row's lock is held one round trip less.
    static const QString sqlite = QStringLiteral(
        "UPDATE battlefronts SET name = ?, description = ?, created_at = ?, last_updated = ?, claimed_level = ?, "
        "latest_level = %1(?, COALESCE((SELECT MAX(m.level) + 1 FROM records r JOIN maps m ON m.uuid = r.map_uuid "
        "WHERE r.battlefront_uuid = ? AND r.is_win = 1), 0)), is_completed = ?, mining_method = ?, "
        "last_sync_at = ?, upload_mark = ? WHERE uuid = ? AND device_uuid = ?");
    // SQLite's MIN with two arguments picks the smaller one, but in PostgreSQL MIN is only an
    // aggregate, and LEAST does this work.
    static const QString forSqlite = sqlite.arg(QStringLiteral("MIN")),
                         forPostgres = sqlite.arg(QStringLiteral("LEAST"));
    return _db.isPostgres() ? forPostgres : forSqlite;
}

// The 13 values follow the placeholders of _updateStatement() one by one. The claimed level comes
// twice, for its own column and as the upper limit of latest_level. The uuid comes twice as well,
// for the records' subquery and for the WHERE.
QVariantList DataAccess::_updateValues(const UploadBattlefront& b, const QString& device, std::int64_t now,
                                       const QString& mark) const {
    return {b.name, orNull(b.description), b.createdAt,    b.lastUpdated,  b.latestLevel, b.latestLevel,
            b.uuid, int(b.isCompleted),    b.miningMethod, qlonglong(now), mark,          b.uuid,
            device};
}

// The level is worked out from the records as this statement sees them, so an upload's new records
// must be inserted before it. Whether a row matched is not reported.
void DataAccess::updateBattlefront(const UploadBattlefront& b, const QString& device, std::int64_t now,
                                   const QString& mark) {
    _db.run(_updateStatement(), _updateValues(b, device, now, mark));
}

// For an upload that changes the battlefront's fields but adds no map or record. False means that
// this device has no such battlefront, and then no map is touched either.
bool DataAccess::updateBattlefrontAndMaps(const UploadBattlefront& b, const QString& device, std::int64_t now,
                                          const QString& mark, const QStringList& maps) {
    return _writeSync(_updateStatement(), _updateValues(b, device, now, mark), maps, now, device);
}

// For an upload equal to the last one: the stored mark must still be the same, so the check and
// the write are one step. False means the mark, the owner or the battlefront did not match and
// nothing was written.
bool DataAccess::touchUnchanged(const QString& battlefront, const QString& device, const QString& mark,
                                const QStringList& maps, std::int64_t now) {
    return _writeSync(QStringLiteral("UPDATE battlefronts SET last_sync_at = ? WHERE uuid = ? AND device_uuid = ? "
                                     "AND upload_mark = ?"),
                      {qlonglong(now), battlefront, device, mark}, maps, now, device);
}

// Runs the given update and sets the sync times of the maps, but only if the update matched a row.
// The update must come without a RETURNING clause, which is added here, and its values must be in
// the order of its placeholders.
bool DataAccess::_writeSync(const QString& battlefrontUpdate, const QVariantList& values, const QStringList& maps,
                            std::int64_t now, const QString& device) {
    if (_db.isPostgres()) {
        // One statement: the battlefront's row is held only while it runs, not for round trips,
        // and its commit does not wait for the disk (a crash may lose sync times and the
        // battlefront's fields, which its next upload writes again; a map or a record is never
        // written this way). The battlefront's row is updated first (the maps' update reads it),
        // as in a transaction that adds rows, so that the two never wait for each other
        // crosswise. The maps' identifiers go as one text, split again by the statement (an
        // identifier holds only hex digits and hyphens).
        QVariantList all = values;
        // These three follow the battlefront's values because the maps' update comes later in the
        // statement's text.
        all.append({qlonglong(now), device, maps.join(QLatin1Char(','))});
        // PostgreSQL runs a WITH part that writes even when the final SELECT does not read it, as
        // with "touched". The last argument of set_config limits the setting to this transaction.
        Rows q = _db.run(QStringLiteral("WITH b AS (") + battlefrontUpdate +
                             QStringLiteral(" RETURNING uuid), touched AS (UPDATE maps SET last_sync_at = ? WHERE "
                                            "battlefront_uuid IN (SELECT uuid FROM b) AND device_uuid = ? AND uuid = "
                                            "ANY (string_to_array(CAST(? AS text), ','))) "
                                            "SELECT (SELECT count(*) FROM b) AS updated, "
                                            "set_config('synchronous_commit', 'off', true) AS commit_mode"),
                         all);
        // No matching battlefront gives 0 here, and the maps' update then found no battlefront to
        // belong to.
        return q.next() && q.integer("updated") == 1;
    }
    bool updated = false;
    _db.transaction([&] {
        {
            // The inner block ends the query's life before the maps are updated, so the statement
            // with RETURNING is not left open on the connection meanwhile.
            Rows q = _db.run(battlefrontUpdate + QStringLiteral(" RETURNING uuid"), values);
            updated = q.next();
        }
        // Both updates share the transaction, so the battlefront's sync time and its maps' are
        // stored together or not at all.
        if (updated) touchMaps(maps, now);
    });
    return updated;
}

}  // namespace zelvar::server
