#pragma once
// The settings of zelvar-server: command-line options first, then ZELVAR_SERVER_* environment
// variables, then the defaults. `usage()` is the --help text and lists every one of them.
#include <QString>
#include <QStringList>
#include <optional>

namespace zelvar::server {

struct DatabaseUrl {
    QString driver;  // "QSQLITE" or "QPSQL"
    QString path;    // SQLite file
    QString host, user, password, name;
    int port = 0;
    // postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME[?host=SOCKET_DIR]; "sqlite:FILE".
    // Throws std::invalid_argument on anything else.
    static DatabaseUrl parse(const QString& url);
    // The address without its password, for logs.
    QString display() const;
};

struct ServerSettings {
    QString dataDir = QStringLiteral("zelvar-server-data");
    QString listenAddress = QStringLiteral("127.0.0.1");
    int port = 8443;
    QString certFile;           // default DIR/server.crt, created with the key on first use
    QString keyFile;            // default DIR/server.key
    QString databaseUrl;        // empty: SQLite in DIR/zelvar.sqlite3
    QString clientVersionFile;  // default DIR/client-version.json
    int threads = 16;
    long long maxBodyBytes = 8LL * 1024 * 1024;
    int maxJsonDepth = 32;
    int ratePerAddress = 1200;  // requests a minute; 0 turns the limit off
    int ratePerToken = 600;
    int tokensPerDevice = 50;  // older tokens of a device are forgotten
    // Leaderboard pages come from one snapshot of the first `leaderboardRanks` ranks, read again
    // at most every `leaderboardRefreshMs` while it is asked for or after a change; 0 reads it
    // again before the first page after each change this process made.
    int leaderboardRanks = 10000;
    int leaderboardRefreshMs = 1000;
    bool quiet = false;
    // What one client may hold. Connections from one address at once (the TCP peer, or for
    // requests from a trusted proxy the client it names); request bodies buffered by all
    // connections together (a body past it is refused with 503 before any of it is kept).
    int maxConnectionsPerAddress = 256;
    QStringList trustedProxies;
    long long bodyBudgetBytes = 256LL * 1024 * 1024;
    // A request's head must come whole within `headTimeoutMs` of its first byte, after at most
    // `maxBlankLines` empty lines; a body must arrive at `minBodyRate` bytes a second on average
    // after its first `transferMs`.
    int headTimeoutMs = 15000;
    int maxBlankLines = 8;
    int minBodyRate = 4096;
    // Connections: a kept-alive one may wait `idleMs` for its next request; a TLS handshake must
    // come whole within `transferMs`, and a body or a reply must move at least that often. (Not
    // options: the tests shorten them.)
    int idleMs = 5000;
    int transferMs = 15000;

    QString certPath() const;
    QString keyPath() const;
    QString clientVersionPath() const;
    DatabaseUrl database() const;

    // Parses argv (without the program name). Throws std::invalid_argument on a bad option.
    // `wantsHelp`/`wantsVersion` are set for --help and --version.
    static ServerSettings parse(const QStringList& args, bool* wantsHelp, bool* wantsVersion);
    static QString usage();
};

}  // namespace zelvar::server
