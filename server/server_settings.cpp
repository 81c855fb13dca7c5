#include "server_settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>
#include <QUrlQuery>
#include <boost/asio/ip/address.hpp>
#include <stdexcept>

namespace zelvar::server {
namespace {

struct Option {
    const char* name;
    const char* env;
    const char* help;
};

const Option kOptions[] = {
    {"--data-dir", "ZELVAR_SERVER_DATA_DIR", "folder of the SQLite database, certificate and settings files"},
    {"--listen", "ZELVAR_SERVER_LISTEN", "address to listen on (default 127.0.0.1)"},
    {"--port", "ZELVAR_SERVER_PORT", "TCP port (default 8443)"},
    {"--cert", "ZELVAR_SERVER_CERT", "PEM certificate (default DIR/server.crt, self-signed on first use)"},
    {"--key", "ZELVAR_SERVER_KEY", "PEM private key (default DIR/server.key)"},
    {"--database", "ZELVAR_SERVER_DATABASE",
     "postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME[?host=SOCKET_DIR] (default SQLite in DIR/zelvar.sqlite3); "
     "without a password in the address libpq's PGPASSWORD is used"},
    {"--client-version", "ZELVAR_SERVER_CLIENT_VERSION_FILE",
     "JSON file answered by GET /client-version (default DIR/client-version.json, written on first use)"},
    {"--threads", "ZELVAR_SERVER_THREADS",
     "worker threads: requests handled at once, each with a database connection opened at start; connections "
     "are not bounded by it (default 16)"},
    {"--max-body-bytes", "ZELVAR_SERVER_MAX_BODY_BYTES", "largest request body (default 8388608)"},
    {"--max-connections-per-address", "ZELVAR_SERVER_MAX_CONNECTIONS_PER_ADDRESS",
     "connections one client address may hold at once; past it a new one is closed at once (default 256)"},
    {"--trusted-proxy", "ZELVAR_SERVER_TRUSTED_PROXY",
     "address of a reverse proxy in front (comma-separated for several); for its requests the client is the "
     "address it names in X-Real-IP or, failing that, last in X-Forwarded-For (default none)"},
    {"--body-budget-bytes", "ZELVAR_SERVER_BODY_BUDGET_BYTES",
     "request bodies buffered by all connections together; a body past it is answered 503 with Retry-After "
     "(default 268435456, at least --max-body-bytes)"},
    {"--head-timeout-ms", "ZELVAR_SERVER_HEAD_TIMEOUT_MS",
     "a request's line and headers must arrive whole within this time of their first byte (default 15000)"},
    {"--max-blank-lines", "ZELVAR_SERVER_MAX_BLANK_LINES",
     "empty lines allowed before a request line; more end the connection with 400 (default 8)"},
    {"--min-body-rate", "ZELVAR_SERVER_MIN_BODY_RATE",
     "bytes a second a request body must average after its first 15 s (default 4096)"},
    {"--rate-per-address", "ZELVAR_SERVER_RATE_PER_ADDRESS",
     "requests a minute from one address, 0 off (default 1200)"},
    {"--rate-per-token", "ZELVAR_SERVER_RATE_PER_TOKEN", "requests a minute with one token, 0 off (default 600)"},
    {"--tokens-per-device", "ZELVAR_SERVER_TOKENS_PER_DEVICE", "valid tokens kept for one device (default 50)"},
    {"--leaderboard-ranks", "ZELVAR_SERVER_LEADERBOARD_RANKS",
     "leaderboard ranks served from memory; later pages are read per request (default 10000)"},
    {"--leaderboard-refresh-ms", "ZELVAR_SERVER_LEADERBOARD_REFRESH_MS",
     "the leaderboard in memory is read again at most this often while asked for (default 1000; 0: after every "
     "change before the next page)"},
};

long long number(const QString& name, const QString& text, long long min, long long max) {
    bool ok = false;
    const long long v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        throw std::invalid_argument(QStringLiteral("%1 takes a whole number from %2 to %3, not \"%4\"")
                                        .arg(name)
                                        .arg(min)
                                        .arg(max)
                                        .arg(text)
                                        .toStdString());
    return v;
}

// Proxy addresses, each a literal IPv4 or IPv6 address (a name could resolve to anyone).
QStringList trustedProxies(const QString& text) {
    QStringList out;
    for (QString part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        boost::system::error_code error;
        auto address = boost::asio::ip::make_address(part.toStdString(), error);
        if (!error && address.is_v6() && address.to_v6().is_v4_mapped())
            address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
        if (error)
            throw std::invalid_argument(
                QStringLiteral("--trusted-proxy takes IP addresses, not \"%1\"").arg(part).toStdString());
        out << QString::fromStdString(address.to_string());
    }
    return out;
}

void apply(ServerSettings& s, const QString& name, const QString& value) {
    if (name == QLatin1String("--data-dir"))
        s.dataDir = value;
    else if (name == QLatin1String("--listen"))
        s.listenAddress = value;
    else if (name == QLatin1String("--port"))
        s.port = int(number(name, value, 0, 65535));
    else if (name == QLatin1String("--cert"))
        s.certFile = value;
    else if (name == QLatin1String("--key"))
        s.keyFile = value;
    else if (name == QLatin1String("--database"))
        s.databaseUrl = value;
    else if (name == QLatin1String("--client-version"))
        s.clientVersionFile = value;
    else if (name == QLatin1String("--threads"))
        s.threads = int(number(name, value, 1, 1024));
    else if (name == QLatin1String("--max-body-bytes"))
        s.maxBodyBytes = number(name, value, 1024, 1LL << 30);
    else if (name == QLatin1String("--max-connections-per-address"))
        s.maxConnectionsPerAddress = int(number(name, value, 1, 1000000));
    else if (name == QLatin1String("--trusted-proxy"))
        s.trustedProxies = trustedProxies(value);
    else if (name == QLatin1String("--body-budget-bytes"))
        s.bodyBudgetBytes = number(name, value, 1024, 1LL << 40);
    else if (name == QLatin1String("--head-timeout-ms"))
        s.headTimeoutMs = int(number(name, value, 100, 3600000));
    else if (name == QLatin1String("--max-blank-lines"))
        s.maxBlankLines = int(number(name, value, 0, 1000000));
    else if (name == QLatin1String("--min-body-rate"))
        s.minBodyRate = int(number(name, value, 1, 1 << 30));
    else if (name == QLatin1String("--rate-per-address"))
        s.ratePerAddress = int(number(name, value, 0, 100000000));
    else if (name == QLatin1String("--rate-per-token"))
        s.ratePerToken = int(number(name, value, 0, 100000000));
    else if (name == QLatin1String("--tokens-per-device"))
        s.tokensPerDevice = int(number(name, value, 1, 10000));
    else if (name == QLatin1String("--leaderboard-ranks"))
        s.leaderboardRanks = int(number(name, value, 0, 1000000));
    else if (name == QLatin1String("--leaderboard-refresh-ms"))
        s.leaderboardRefreshMs = int(number(name, value, 0, 3600000));
}

}  // namespace

DatabaseUrl DatabaseUrl::parse(const QString& text) {
    DatabaseUrl d;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        d.driver = QStringLiteral("QSQLITE");
        d.path = text.mid(7);
        if (d.path.isEmpty()) throw std::invalid_argument("--database sqlite:FILE needs a file");
        return d;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        throw std::invalid_argument("--database takes postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME or sqlite:FILE");
    d.driver = QStringLiteral("QPSQL");
    d.host = url.host();
    d.port = url.port(0);
    d.user = url.userName();
    d.password = url.password();
    d.name = url.path().mid(1);
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("host")))
        d.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (d.name.isEmpty()) throw std::invalid_argument("--database: the address names no database");
    return d;
}

QString DatabaseUrl::display() const {
    if (driver == QLatin1String("QSQLITE")) return QStringLiteral("sqlite:") + path;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(name);
}

QString ServerSettings::certPath() const {
    return certFile.isEmpty() ? QDir(dataDir).filePath(QStringLiteral("server.crt")) : certFile;
}
QString ServerSettings::keyPath() const {
    return keyFile.isEmpty() ? QDir(dataDir).filePath(QStringLiteral("server.key")) : keyFile;
}
QString ServerSettings::clientVersionPath() const {
    return clientVersionFile.isEmpty() ? QDir(dataDir).filePath(QStringLiteral("client-version.json"))
                                       : clientVersionFile;
}
DatabaseUrl ServerSettings::database() const {
    if (databaseUrl.isEmpty())
        return DatabaseUrl::parse(QStringLiteral("sqlite:") + QDir(dataDir).filePath(QStringLiteral("zelvar.sqlite3")));
    return DatabaseUrl::parse(databaseUrl);
}

ServerSettings ServerSettings::parse(const QStringList& args, bool* wantsHelp, bool* wantsVersion) {
    ServerSettings s;
    for (const Option& o : kOptions) {
        const QByteArray env = qgetenv(o.env);
        if (!env.isEmpty()) apply(s, QString::fromLatin1(o.name), QString::fromUtf8(env));
    }
    // Each option as --NAME VALUE or --NAME=VALUE; given twice, the last one counts.
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    parser.addOptions({help, version, quiet});
    for (const Option& o : kOptions)
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(o.name + 2), QString::fromUtf8(o.help), QStringLiteral("VALUE")));
    if (!parser.parse(QStringList{QStringLiteral("zelvar-server")} + args))
        throw std::invalid_argument(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw std::invalid_argument(
            (QStringLiteral("unknown option ") + parser.positionalArguments().constFirst()).toStdString());
    if (wantsHelp && parser.isSet(help)) *wantsHelp = true;
    if (wantsVersion && parser.isSet(version)) *wantsVersion = true;
    if (parser.isSet(quiet)) s.quiet = true;
    for (const Option& o : kOptions) {
        const QString name = QString::fromLatin1(o.name + 2);
        if (parser.isSet(name)) apply(s, QString::fromLatin1(o.name), parser.value(name));
    }
    (void)s.database();  // a bad address fails here, before anything starts
    if (s.bodyBudgetBytes < s.maxBodyBytes)
        throw std::invalid_argument("--body-budget-bytes must be at least --max-body-bytes");
    return s;
}

QString ServerSettings::usage() {
    QString text = QStringLiteral(
        "Usage: zelvar-server [OPTIONS]\n"
        "The game's web service over HTTPS. Each option may also come from the environment variable\n"
        "named after it; an option on the command line wins.\n\n");
    for (const Option& o : kOptions)
        text += QStringLiteral("  %1 VALUE\n      %2 (%3)\n")
                    .arg(QLatin1String(o.name), QLatin1String(o.help), QLatin1String(o.env));
    text += QStringLiteral(
        "  --quiet\n      no request log on stderr\n"
        "  --version\n      prints the version and stops\n"
        "  --help\n      this text\n");
    return text;
}

}  // namespace zelvar::server
