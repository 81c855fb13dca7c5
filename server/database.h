#pragma once
// The service's tables through QtSql, on SQLite (one file, WAL) or PostgreSQL. Each thread
// gets its own connection on first use; every statement is prepared with bound values.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "server_settings.h"

namespace zelvar::server {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Database {
public:
    static constexpr int kSchemaVersion = 1;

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

    // Runs `sql` with `values` bound to its "?" placeholders, in order.
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});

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
};

}  // namespace zelvar::server
