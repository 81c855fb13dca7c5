/*
 * Gives each test its own temporary data directory, migrated database and Api, plus helpers that
 * build a request and read the reply. Control runs from call() into the Api and back without a
 * socket, so a test can compare replies with the rows left in the database. Tests may change
 * settings later, but then build a new Api from them.
 */
#pragma once
// The service's endpoints in-process over a fresh SQLite database, without HTTP: requests go
// straight to Api::handle.
#include <gtest/gtest.h>

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <memory>

#include "api.h"
#include "database.h"

namespace zelvar::server::test {

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings.dataDir = dir.path();
        settings.ratePerAddress = 0;
        settings.ratePerToken = 0;
        settings.leaderboardRefreshMs = 0;  // every page shows every change made before it
        // Overrides run after the defaults and before the database and Api are built, so both see
        // the changed settings.
        configure(settings);
        db = std::make_unique<Database>(settings.database());
        db->migrate();
        QFile f(settings.clientVersionPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(Api::defaultClientVersion().dump()));
        f.close();
        api = std::make_unique<Api>(settings, *db);
    }
    virtual void configure(ServerSettings&) {}

    ApiReply call(const char* method, const QString& target, const QByteArray& body = {},
                  const QString& token = QString(), const QString& address = QStringLiteral("127.0.0.1")) {
        ApiRequest r;
        r.method = QString::fromLatin1(method);
        // "/battlefronts/level-top?page=1&limit=10" becomes that path without its query, plus page
        // "1" and limit "10". Only the first '=' of a pair separates, and nothing is
        // percent-decoded here.
        const int q = target.indexOf(QLatin1Char('?'));
        r.path = q < 0 ? target : target.left(q);
        if (q >= 0)
            for (const QString& pair : target.mid(q + 1).split(QLatin1Char('&'))) {
                const int eq = pair.indexOf(QLatin1Char('='));
                r.query[pair.left(eq)] = pair.mid(eq + 1);
            }
        // An empty token sends no header at all, which is how tests make a request without
        // authorization.
        if (!token.isEmpty()) r.headers[QStringLiteral("authorization")] = QStringLiteral("Bearer ") + token;
        r.body = body;
        r.remoteAddress = address;
        return api->handle(r);
    }
    ApiReply callJson(const char* method, const QString& target, const Json& body, const QString& token) {
        return call(method, target, QByteArray::fromStdString(body.dump()), token);
    }

    static Json json(const ApiReply& reply) { return Json::parse(reply.body.constBegin(), reply.body.constEnd()); }
    static QString message(const ApiReply& reply) {
        const Json j = json(reply);
        return QString::fromStdString(j.value("message", std::string()));
    }

    // Registers a device and returns its token.
    QString registerDevice(const QString& deviceUuid, const QString& locale = QStringLiteral("en_US")) {
        Json d = Json::object({{"platform", "linux"},
                               {"platformInfo", Json::object()},
                               {"appInfo", Json::object({{"version", "0.1.0"}, {"build", "1"}})},
                               {"screenInfo", Json::object({{"width", 0}, {"height", 0}, {"dpi", 0.0}})},
                               {"locale", locale.toStdString()},
                               {"deviceUuid", deviceUuid.toStdString()}});
        const ApiReply reply = call("POST", QStringLiteral("/device"), QByteArray::fromStdString(d.dump(2)));
        // ASSERT_* returns no value and cannot be used in a function returning QString, so a
        // failure is recorded and the search for the token goes on.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        // "Bearer " is seven characters, so mid(7) leaves the bare token, the form call() expects.
        for (const auto& [name, value] : reply.headers)
            if (name == "Authorization") return QString::fromLatin1(value.mid(7));
        ADD_FAILURE() << "no Authorization header";
        return {};
    }

    // Every row of every table, in a stable order: equal snapshots mean nothing changed.
    std::string snapshot() {
        std::string out;
        for (const char* table : {"devices", "tokens", "battlefronts", "maps", "records"}) {
            // A table name cannot be a bound parameter, so it is put into the text; ORDER BY 1
            // sorts by the first column.
            QSqlQuery q = db->exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
            out += std::string(table) + ":\n";
            while (q.next()) {
                for (int i = 0; i < q.record().count(); ++i) out += q.value(i).toString().toStdString() + "|";
                out += "\n";
            }
        }
        return out;
    }

    long long count(const char* table) {
        QSqlQuery q = db->exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
        // -1 keeps a missing result apart from an empty table's 0.
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    // Members are destroyed in reverse order: the Api goes before the database it uses, and the
    // directory goes last.
    QTemporaryDir dir;
    ServerSettings settings;
    std::unique_ptr<Database> db;
    std::unique_ptr<Api> api;
};

}  // namespace zelvar::server::test
