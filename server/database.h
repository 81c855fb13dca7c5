#pragma once
// The service's tables through QtSql, on SQLite (one file, WAL) or PostgreSQL. Each thread
// gets its own connection on first use; every statement is prepared with bound values, and the
// statements the endpoints run are prepared once per connection and kept (on PostgreSQL, Qt
// otherwise prepares, executes and deallocates each one: three round trips instead of one).
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server_settings.h"

namespace zelvar::server {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The result of Database::run. It releases its statement when it goes out of scope: the
// statement is reset (on SQLite an unfinished read would otherwise keep its snapshot, and the
// connection would go on reading old data) and stays prepared for the thread's next run.
class Rows {
public:
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&&) = delete;
    ~Rows();

    bool next() { return _query->next(); }
    QVariant value(int column) const { return _query->value(column); }
    // The value of the column of that name in the current row (a column's own name, or the name
    // given after AS). Throws DatabaseError when the statement has no such column.
    QVariant value(const char* column) const { return _query->value(_column(column)); }
    QString text(const char* column) const { return value(column).toString(); }
    std::optional<QString> optionalText(const char* column) const {
        const QVariant v = value(column);
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    }
    int integer(const char* column) const { return value(column).toInt(); }
    long long integer64(const char* column) const { return value(column).toLongLong(); }
    bool isValid() const { return _query->isValid(); }
    int rowsAffected() const { return _query->numRowsAffected(); }

private:
    friend class Database;
    Rows(QSqlQuery* kept, bool* busy) : _query(kept), _busy(busy) {}
    explicit Rows(QSqlQuery owned);
    int _column(const char* name) const;
    std::unique_ptr<QSqlQuery> _owned;
    QSqlQuery* _query = nullptr;
    bool* _busy = nullptr;
    // The result's column names, read at the first lookup by name; the next lookup starts after
    // the last one found, since rows are read column after column in one order.
    mutable std::vector<QString> _names;
    mutable std::size_t _next = 0;
};

class Database {
public:
    static constexpr int kSchemaVersion = 5;

    explicit Database(DatabaseUrl url);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isPostgres() const { return _url.driver == QLatin1String("QPSQL"); }
    const DatabaseUrl& url() const { return _url; }

    // Creates the tables or brings an older schema up to date; safe when several processes
    // start at once on one PostgreSQL.
    void migrate();
    int schemaVersion();

    // This thread's connection, opened on first use. Throws DatabaseError when it cannot open.
    QSqlDatabase connection();

    // Closes this thread's connection, for a thread of the service's own that ends before the
    // process does.
    void closeThreadConnection();

    // Opens this thread's connection ahead of its first use, and on PostgreSQL has its server
    // process read the tables' definitions, which it otherwise does at its first statements.
    // Throws DatabaseError when it cannot open.
    void openForThisThread();

    // Runs `sql` with `values` bound to its "?" placeholders, in order.
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});

    // As exec, with the statement prepared once per connection and kept for later runs. `sql`
    // should be one of a fixed set of texts (values are bound, never written into it). A text
    // whose statement is still in use on this thread (an outer Rows alive) gets a fresh one.
    Rows run(const QString& sql, const QVariantList& values);

    // Runs `body` in one transaction (SQLite: BEGIN IMMEDIATE); commits when it returns, rolls
    // back when it throws. A deadlock or serialisation failure on PostgreSQL is retried.
    void transaction(const std::function<void()>& body);

private:
    QString _connectionName();
    DatabaseUrl _url;
    int _id;
    // SQLite takes one writer at a time; the writers of this process queue here instead of in
    // SQLite's busy handler, which sleeps between its retries.
    std::mutex _writer;
    // SQLite: the write-ahead log is copied into the database file by a thread of its own, a few
    // times a second, without holding writers; not by the commit that makes the log too long,
    // while every other writer waits for it.
    void _checkpointLoop();
    std::mutex _checkpointLock;
    std::condition_variable _checkpointWake;
    bool _stopping = false;
    std::thread _checkpointer;  // last: started when everything above exists
};

}  // namespace zelvar::server
