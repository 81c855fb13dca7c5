// The build's settings: defaults, and environment variables that override them.
#include <gtest/gtest.h>

#include "core/util/app_config.h"
#include "platform_fixture.h"

namespace zelvar::test {
namespace {

TEST(AppConfig, DefaultsKeepTheConstantsOfEarlierInstallations) {
    // Each variable checked below is removed first, so a value set in the shell that runs the
    // tests cannot pass for a default. ScopedEnv puts the old values back when the test ends.
    ScopedEnv a("ZELVAR_INTEGRITY_CONSTANT", std::nullopt), b("ZELVAR_FALLBACK_KEY_PREFIX", std::nullopt),
        c("ZELVAR_NETWORK_TIMEOUT_MS", std::nullopt), d("ZELVAR_API_BASE_URL", std::nullopt),
        e("ZELVAR_REQUEST_TIMEOUT_MS", std::nullopt);
    const AppConfig c0 = AppConfig::fromEnvironment();
    EXPECT_EQ(c0.integrityConstant.size(), 26);
    // The prefix is held only by its length, while the integrity constant is also compared in
    // full; the fixture's Installation::storage() uses that same 26-character text.
    EXPECT_EQ(c0.fallbackKeyPrefix.size(), 19);
    EXPECT_EQ(c0.integrityConstant, QStringLiteral("zelvar-secure-storage-v1.0"));
    EXPECT_EQ(c0.networkTimeoutMs, 10000);
    EXPECT_EQ(c0.requestTimeoutMs, 20000);
    EXPECT_FALSE(c0.apiBaseUrl.endsWith(u'/'));
}

TEST(AppConfig, EnvironmentVariablesOverrideValidValuesOnly) {
    // The slash at the end is there on purpose: the base URL must come back without it.
    ScopedEnv api("ZELVAR_API_BASE_URL", QStringLiteral("https://localhost:8443/"));
    ScopedEnv web("ZELVAR_WEB_BASE_URL", QString());  // empty: ignored
    ScopedEnv constant("ZELVAR_INTEGRITY_CONSTANT", QStringLiteral("test-constant"));
    ScopedEnv prefix("ZELVAR_FALLBACK_KEY_PREFIX", QStringLiteral("p"));
    ScopedEnv ca("ZELVAR_EXTRA_CA_FILE", QStringLiteral("/tmp/ca.pem"));
    ScopedEnv timeout("ZELVAR_NETWORK_TIMEOUT_MS", QStringLiteral("-5"));
    const AppConfig c = AppConfig::fromEnvironment();
    EXPECT_EQ(c.apiBaseUrl, QStringLiteral("https://localhost:8443"));
    EXPECT_EQ(c.webSiteBaseUrl, AppConfig{}.webSiteBaseUrl);
    EXPECT_EQ(c.integrityConstant, QStringLiteral("test-constant"));
    EXPECT_EQ(c.fallbackKeyPrefix, QStringLiteral("p"));
    EXPECT_EQ(c.extraCaFile, QStringLiteral("/tmp/ca.pem"));
    EXPECT_EQ(c.networkTimeoutMs, 10000);
    // This nests inside the "-5" setting of the same variable. Destructors run in reverse order,
    // so "-5" returns first and then the value from before the test.
    ScopedEnv timeout2("ZELVAR_NETWORK_TIMEOUT_MS", QStringLiteral("2500"));
    EXPECT_EQ(AppConfig::fromEnvironment().networkTimeoutMs, 2500);
    // The request time-out: only a positive whole number replaces the default.
    for (const char* bad : {"0", "-1", "soon", "1.5"}) {
        // Scoped to one round, so each bad value is removed again before the next is set.
        ScopedEnv request("ZELVAR_REQUEST_TIMEOUT_MS", QString::fromLatin1(bad));
        EXPECT_EQ(AppConfig::fromEnvironment().requestTimeoutMs, 20000) << bad;
    }
    ScopedEnv request("ZELVAR_REQUEST_TIMEOUT_MS", QStringLiteral("750"));
    EXPECT_EQ(AppConfig::fromEnvironment().requestTimeoutMs, 750);
    // The 2500 comes from timeout2, which is still in scope.
    EXPECT_EQ(AppConfig::fromEnvironment().networkTimeoutMs, 2500) << "the two time-outs are separate";
}

}  // namespace
}  // namespace zelvar::test
