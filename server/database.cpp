/*
 * Opens a database connection per thread on first use, on SQLite or PostgreSQL, and runs
 * statements, transactions and schema upgrades over it. Connections and their prepared statements
 * sit in a thread-local table keyed by the Database's id, so threads share neither. A statement
 * goes through exec, which makes a fresh query, or through run, which reuses a prepared one and
 * marks it busy until its Rows is destroyed. Driver errors become exceptions in one place, where
 * the retryable ones get their own type for transaction to catch. On SQLite a background thread
 * also moves the write-ahead log into the database file.
 */
#include "database.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <map>
#include <utility>

namespace zelvar::server {
namespace {

// Ids are not reused within the process, so a later Database cannot pick up connections that an
// earlier one left in some thread's table.
std::atomic<int> nextId{1};

// A statement kept prepared on a connection; busy while a Rows reads it.
struct KeptStatement {
    QSqlQuery query;
    bool busy = false;
};

// Texts are fixed in the code, so a connection keeps few; the bound is a guard.
constexpr std::size_t kMaxKeptStatements = 256;

struct ThreadConnection {
    QString name;
    // Rows holds raw pointers to a statement's query and busy flag, so an entry must stay in place
    // while a Rows still reads it.
    std::map<QString, std::unique_ptr<KeptStatement>> statements;
};
// This thread's connections by Database; kept statements go before their connection.
thread_local std::map<int, ThreadConnection> threadConnections;

// Version 1: devices with their tokens (hashes only), battlefronts, maps and game records.
const char* const kSchemaV1[] = {
    "CREATE TABLE IF NOT EXISTS devices ("
    " uuid TEXT PRIMARY KEY, platform TEXT NOT NULL, locale TEXT NOT NULL, nickname TEXT,"
    " info TEXT NOT NULL, registrations BIGINT NOT NULL, created_at BIGINT NOT NULL, last_seen_at BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens ("
    " hash TEXT PRIMARY KEY, device_uuid TEXT NOT NULL, created_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS tokens_by_device ON tokens (device_uuid, created_at)",
    "CREATE TABLE IF NOT EXISTS battlefronts ("
    " uuid TEXT PRIMARY KEY, device_uuid TEXT NOT NULL, name TEXT NOT NULL, description TEXT,"
    " created_at TEXT NOT NULL, last_updated TEXT NOT NULL, claimed_level INTEGER NOT NULL,"
    " latest_level INTEGER NOT NULL, is_completed INTEGER NOT NULL, mining_method INTEGER NOT NULL,"
    " last_sync_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS battlefronts_ranked ON battlefronts (latest_level DESC, last_sync_at, uuid)",
    "CREATE INDEX IF NOT EXISTS battlefronts_by_device ON battlefronts (device_uuid)",
    "CREATE TABLE IF NOT EXISTS maps ("
    " uuid TEXT PRIMARY KEY, battlefront_uuid TEXT NOT NULL, device_uuid TEXT NOT NULL, level INTEGER NOT NULL,"
    " mine_count INTEGER NOT NULL, bitmap TEXT NOT NULL, created_at TEXT NOT NULL, completed_at TEXT NOT NULL,"
    " first_click_x INTEGER NOT NULL, first_click_y INTEGER NOT NULL, previous_map_uuid TEXT,"
    " last_sync_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS maps_by_battlefront ON maps (battlefront_uuid, level)",
    "CREATE TABLE IF NOT EXISTS records ("
    " uuid TEXT PRIMARY KEY, map_uuid TEXT NOT NULL, battlefront_uuid TEXT NOT NULL, device_uuid TEXT NOT NULL,"
    " start_time TEXT NOT NULL, end_time TEXT, is_win INTEGER NOT NULL, duration_seconds BIGINT NOT NULL,"
    " total_actions INTEGER NOT NULL, mining_method INTEGER NOT NULL, actions TEXT NOT NULL,"
    " last_sync_at BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS records_by_map ON records (map_uuid)",
    "CREATE INDEX IF NOT EXISTS records_by_battlefront ON records (battlefront_uuid)",
};

// Version 2: each record keeps the digest of what its check read (see recordCheckDigest).
const char* const kSchemaV2[] = {
    "ALTER TABLE records ADD COLUMN check_digest TEXT",
};

// Version 3: what an upload reads of a battlefront's records (identifiers, win, check digest)
// comes from one index, without the rows: SQLite stores a row's later columns after its long
// actions text, and reading the digest walked through every page of it.
const char* const kSchemaV3[] = {
    "CREATE INDEX IF NOT EXISTS records_by_battlefront_checked ON records (battlefront_uuid, uuid, map_uuid, "
    "device_uuid, is_win, check_digest)",
    "DROP INDEX IF EXISTS records_by_battlefront",
};

// Version 4: a battlefront keeps a mark of the upload that wrote it last, so that the same body
// sent again is known without reading it.
const char* const kSchemaV4[] = {
    "ALTER TABLE battlefronts ADD COLUMN upload_digest TEXT",
};

// Version 5: that mark is new at each upload, no longer the digest of the body.
const char* const kSchemaV5[] = {
    "ALTER TABLE battlefronts RENAME COLUMN upload_digest TO upload_mark",
};

// The steps from each version to the next, the first from none.
struct SchemaStep {
    const char* const* begin;
    const char* const* end;
};
// The entry at index N - 1 leads to version N. A new version goes at the end, and kSchemaVersion
// rises with it, which a static_assert in migrate checks.
const SchemaStep kSchemaSteps[] = {
    {std::begin(kSchemaV1), std::end(kSchemaV1)}, {std::begin(kSchemaV2), std::end(kSchemaV2)},
    {std::begin(kSchemaV3), std::end(kSchemaV3)}, {std::begin(kSchemaV4), std::end(kSchemaV4)},
    {std::begin(kSchemaV5), std::end(kSchemaV5)},
};

// These are PostgreSQL's codes; SQLite reports small numbers of its own, so nothing there counts
// as retryable and its waiting is left to the busy timeout.
bool isRetryable(const QSqlError& e) {
    const QString code = e.nativeErrorCode();
    // PostgreSQL: serialization_failure, deadlock_detected, unique_violation (a racing insert).
    return code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("23505");
}

// Being a DatabaseError, it still reaches ordinary handlers when it is thrown outside a
// transaction or after the last attempt.
class RetryableError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

[[noreturn]] void fail(const QSqlError& e, const char* what, const QString& sql) {
    if (isRetryable(e)) throw RetryableError(e.text().toStdString());
    throw DatabaseError(
        (QLatin1String(what) + QLatin1String(" failed: ") + e.text() + QLatin1String(" in ") + sql).toStdString());
}

}  // namespace

Rows::Rows(QSqlQuery owned) : _owned(std::make_unique<QSqlQuery>(std::move(owned))), _query(_owned.get()) {}

// The busy flag moves along and leaves null behind, so just one destructor releases the kept
// statement. _query stays valid because moving _owned does not move the query it points to.
Rows::Rows(Rows&& other) noexcept
    : _owned(std::move(other._owned)),
      _query(std::exchange(other._query, nullptr)),
      _busy(std::exchange(other._busy, nullptr)),
      _names(std::move(other._names)),
      _next(other._next) {}

// Starts looking just after the column found last, so reading columns in the order of the SELECT
// matches at the first try. With three columns, finding the last sets _next to 3, and the next
// row's search begins at 3 % 3 = 0. The comparison is case-sensitive, and where two columns share
// a name, successive reads alternate between them.
int Rows::_column(const char* name) const {
    if (_names.empty()) {
        const QSqlRecord record = _query->record();
        for (int i = 0; i < record.count(); ++i) _names.push_back(record.fieldName(i));
    }
    const QLatin1String wanted(name);
    for (std::size_t tried = 0; tried < _names.size(); ++tried) {
        const std::size_t i = (_next + tried) % _names.size();
        if (_names[i] == wanted) {
            _next = i + 1;
            return int(i);
        }
    }
    throw DatabaseError(std::string("no column ") + name + " in the result");
}

Rows::~Rows() {
    if (!_busy) return;
    // The cursor is reset before the flag is cleared, since an SQLite statement left halfway
    // through its rows would keep its read snapshot open.
    _query->finish();
    *_busy = false;
}

Database::Database(DatabaseUrl url) : _url(std::move(url)), _id(nextId++) {
    // Started in the body, when the lock and the condition variable the loop uses already exist.
    if (!isPostgres()) _checkpointer = std::thread([this] { _checkpointLoop(); });
}

Database::~Database() {
    if (_checkpointer.joinable()) {
        {
            // Set under the lock, so the loop cannot test the flag, miss the notification and then
            // go to sleep on the old value.
            std::lock_guard guard(_checkpointLock);
            _stopping = true;
        }
        _checkpointWake.notify_all();
        _checkpointer.join();
    }
    // Connections of worker threads are left to the process's end; this thread's goes now.
    closeThreadConnection();
}

void Database::_checkpointLoop() {
    std::unique_lock lock(_checkpointLock);
    // wait_for returns the predicate's value: false after 250 ms without a stop, which runs a
    // round, and true once stopping, which ends the loop.
    while (!_checkpointWake.wait_for(lock, std::chrono::milliseconds(250), [this] { return _stopping; })) {
        // Released during the checkpoint, so the destructor can set the flag meanwhile; its join
        // then waits for the round in progress.
        lock.unlock();
        try {
            // PASSIVE: copies what no reader still needs, and never waits for a reader or a writer.
            exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        } catch (const DatabaseError&) {
            // The database cannot be opened yet, or is busy: the next round tries again.
        }
        lock.lock();
    }
    lock.unlock();
    // The connection lives in this thread's own table, so no other thread could close it.
    closeThreadConnection();
}

// The order matters: prepared statements go first, then the local handle at the end of its scope,
// then the connection, because Qt requires that nothing still uses a connection when it is
// removed. Does nothing when the thread has none.
void Database::closeThreadConnection() {
    const auto it = threadConnections.find(_id);
    if (it == threadConnections.end()) return;
    const QString name = it->second.name;
    it->second.statements.clear();
    threadConnections.erase(it);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void Database::openForThisThread() {
    (void)_connectionName();
    // LIMIT 0 returns no rows but still makes the server resolve each table, so a missing one
    // throws here. Call it after migrate on a new database.
    if (isPostgres())
        exec(QStringLiteral("SELECT 1 FROM devices, tokens, battlefronts, maps, records, schema_version LIMIT 0"));
}

QString Database::_connectionName() {
    const auto it = threadConnections.find(_id);
    if (it != threadConnections.end()) return it->second.name;
    const QString name = QStringLiteral("zelvar-%1-%2").arg(_id).arg(quintptr(QThread::currentThreadId()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(_url.driver, name);
        if (isPostgres()) {
            db.setHostName(_url.host);
            if (_url.port) db.setPort(_url.port);
            db.setUserName(_url.user);
            if (!_url.password.isEmpty()) db.setPassword(_url.password);
            db.setDatabaseName(_url.name);
        } else {
            QDir().mkpath(QFileInfo(_url.path).absolutePath());
            db.setDatabaseName(_url.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        }
        if (!db.open()) {
            const QString why = db.lastError().text();
            // Drops the handle first, since removeDatabase needs the name to be out of use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DatabaseError(("cannot open the database " + _url.display() + ": " + why).toStdString());
        }
    }
    threadConnections[_id].name = name;
    if (!isPostgres()) {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // In WAL mode this syncs at checkpoints and not at each commit: a power cut may lose the
        // latest commits but does not corrupt the file.
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));  // the checkpointer's work
    }
    return name;
}

QSqlDatabase Database::connection() {
    return QSqlDatabase::database(_connectionName(), false);
}

QSqlQuery Database::exec(const QString& sql, const QVariantList& values) {
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (values.isEmpty()) {
        // Statements without values (schema, locks) run as they are: PostgreSQL cannot prepare
        // every statement.
        if (!q.exec(sql)) fail(q.lastError(), "query", sql);
        return q;
    }
    if (!q.prepare(sql)) fail(q.lastError(), "prepare", sql);
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) fail(q.lastError(), "query", sql);
    return q;
}

// Uses the statement kept for this exact SQL text, preparing it on first use. When that statement
// is still being read, as with a nested query of the same text, or when the table is full, it
// falls back to a one-off query that the Rows owns.
Rows Database::run(const QString& sql, const QVariantList& values) {
    const QString name = _connectionName();
    auto& statements = threadConnections[_id].statements;
    KeptStatement* kept = nullptr;
    if (const auto it = statements.find(sql); it != statements.end()) {
        if (!it->second->busy) kept = it->second.get();
    } else if (statements.size() < kMaxKeptStatements) {
        auto fresh = std::make_unique<KeptStatement>();
        fresh->query = QSqlQuery(QSqlDatabase::database(name, false));
        fresh->query.setForwardOnly(true);
        // Prepared before it is stored, so a statement that fails to prepare is not kept.
        if (!fresh->query.prepare(sql)) fail(fresh->query.lastError(), "prepare", sql);
        kept = fresh.get();
        statements.emplace(sql, std::move(fresh));
    }
    if (!kept) return Rows(exec(sql, values));
    QSqlQuery& q = kept->query;
    for (int i = 0; i < int(values.size()); ++i) q.bindValue(i, values[i]);
    if (!q.exec()) {
        // The error is copied before finish resets the query. The busy flag is still false here,
        // so the statement can be used again.
        const QSqlError e = q.lastError();
        q.finish();
        fail(e, "query", sql);
    }
    kept->busy = true;
    return Rows(&q, &kept->busy);
}

// Runs the body between begin and commit, and again from the start after a retryable error, so the
// body may run up to six times (attempts 0 to 5) and must reset whatever it fills outside the
// database. On SQLite a mutex lets one transaction of this Database run at a time; it is not
// recursive, so a body must not call transaction again.
void Database::transaction(const std::function<void()>& body) {
    std::unique_lock<std::mutex> writer(_writer, std::defer_lock);
    if (!isPostgres()) writer.lock();
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase db = connection();
        if (isPostgres()) {
            if (!db.transaction()) throw DatabaseError(("cannot begin: " + db.lastError().text()).toStdString());
        } else {
            // Takes the write lock at the start, so waiting for another writer happens here and
            // not midway, where a transaction that has already read may be refused the lock.
            exec(QStringLiteral("BEGIN IMMEDIATE"));
        }
        try {
            body();
            if (isPostgres()) {
                if (!db.commit()) {
                    const QSqlError e = db.lastError();
                    db.rollback();
                    if (isRetryable(e) && attempt < 5) continue;
                    throw DatabaseError(("commit failed: " + e.text()).toStdString());
                }
            } else {
                exec(QStringLiteral("COMMIT"));
            }
            return;
        } catch (const RetryableError&) {
            if (isPostgres())
                db.rollback();
            else
                exec(QStringLiteral("ROLLBACK"));
            if (attempt < 5) continue;
            throw;
        } catch (...) {
            if (isPostgres())
                db.rollback();
            else {
                // A failing ROLLBACK, for instance when SQLite has already ended the transaction
                // itself, must not replace the exception being passed on.
                try {
                    exec(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
            }
            throw;
        }
    }
}

int Database::schemaVersion() {
    QSqlQuery q = exec(QStringLiteral("SELECT MAX(version) FROM schema_version"));
    // MAX over an empty table gives one row holding NULL, which counts as version 0.
    return q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 0;
}

void Database::migrate() {
    transaction([&] {
        // Several servers may start at once on one PostgreSQL: one migrates, the others wait.
        if (isPostgres()) exec(QStringLiteral("SELECT pg_advisory_xact_lock(7212345)"));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        // Read after the advisory lock is held, so a server that waited sees the versions the
        // first one committed and skips them.
        const int from = schemaVersion();
        if (from > kSchemaVersion)
            throw DatabaseError(QStringLiteral("the database has schema version %1; this server knows up to %2")
                                    .arg(from)
                                    .arg(kSchemaVersion)
                                    .toStdString());
        static_assert(std::size(kSchemaSteps) == kSchemaVersion);
        // From version 3, for example, this runs the steps at index 3 and 4 and records versions 4
        // and 5. From the current version it does nothing.
        for (int version = from + 1; version <= kSchemaVersion; ++version) {
            const SchemaStep& step = kSchemaSteps[version - 1];
            for (auto sql = step.begin; sql != step.end; ++sql) exec(QString::fromLatin1(*sql));
            // Recorded in the same transaction as the step's statements, so a failure undoes both
            // and the next start resumes from the old version.
            exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version});
        }
    });
}

}  // namespace zelvar::server
