// Settings: options win over environment variables, bad values stop the start, and a database
// address never shows its password.
#include <gtest/gtest.h>

#include <stdexcept>

#include "server_settings.h"

namespace zelvar::server::test {
namespace {

TEST(ServerSettings, OptionsWinOverTheEnvironment) {
    qputenv("ZELVAR_SERVER_PORT", "9000");
    qputenv("ZELVAR_SERVER_RATE_PER_TOKEN", "5");
    bool help = false, version = false;
    const ServerSettings s = ServerSettings::parse({"--port", "9443", "--data-dir=/srv/z"}, &help, &version);
    qunsetenv("ZELVAR_SERVER_PORT");
    qunsetenv("ZELVAR_SERVER_RATE_PER_TOKEN");
    EXPECT_EQ(s.port, 9443);
    EXPECT_EQ(s.ratePerToken, 5);
    EXPECT_EQ(s.certPath(), QStringLiteral("/srv/z/server.crt"));
    EXPECT_EQ(s.database().path, QStringLiteral("/srv/z/zelvar.sqlite3"));
    EXPECT_FALSE(help || version);
}

// Options as --NAME VALUE or --NAME=VALUE, the last of a repeated one counting; the flags take
// no value.
TEST(ServerSettings, RepeatedOptionsKeepTheLastValueAndFlagsAreSeen) {
    bool help = false, version = false;
    const ServerSettings s =
        ServerSettings::parse({"--port", "1", "--quiet", "--port=2", "-h", "--version"}, &help, &version);
    EXPECT_EQ(s.port, 2);
    EXPECT_TRUE(s.quiet);
    EXPECT_TRUE(help && version);
    for (const QStringList& args : {QStringList{"--quiet=1"}, QStringList{"stray"}, QStringList{"-port", "1"}})
        EXPECT_THROW(ServerSettings::parse(args, nullptr, nullptr), std::invalid_argument)
            << args.join(' ').toStdString();
}

// A proxy is named by its address, the way the front sees its peers (an IPv4 client over IPv6
// by its IPv4 address).
TEST(ServerSettings, TrustedProxiesAreAddresses) {
    const ServerSettings s =
        ServerSettings::parse({"--trusted-proxy", "10.0.0.1, ::ffff:127.0.0.3,::1"}, nullptr, nullptr);
    EXPECT_EQ(s.trustedProxies, (QStringList{"10.0.0.1", "127.0.0.3", "::1"}));
}

TEST(ServerSettings, BadValuesAreRefused) {
    for (const QStringList& args :
         {QStringList{"--port", "70000"}, QStringList{"--threads", "0"}, QStringList{"--port"},
          QStringList{"--unknown", "1"}, QStringList{"--database", "mysql://u@h/d"},
          QStringList{"--database", "postgresql://u@h/"}, QStringList{"--trusted-proxy", "proxy.example"},
          QStringList{"--max-body-bytes", "9000000", "--body-budget-bytes", "1000000"}})
        EXPECT_THROW(ServerSettings::parse(args, nullptr, nullptr), std::invalid_argument)
            << args.join(' ').toStdString();
}

TEST(ServerSettings, PostgresAddressKeepsItsPasswordOutOfLogs) {
    const DatabaseUrl d = DatabaseUrl::parse(QStringLiteral("postgresql://zel:s3cret@db.example:5433/zelvar"));
    EXPECT_EQ(d.driver, QStringLiteral("QPSQL"));
    EXPECT_EQ(d.password, QStringLiteral("s3cret"));
    EXPECT_EQ(d.port, 5433);
    EXPECT_FALSE(d.display().contains(QStringLiteral("s3cret")));
    const DatabaseUrl socket =
        DatabaseUrl::parse(QStringLiteral("postgresql://zel@localhost/zelvar?host=/run/postgresql"));
    EXPECT_EQ(socket.host, QStringLiteral("/run/postgresql"));
}

}  // namespace
}  // namespace zelvar::server::test
