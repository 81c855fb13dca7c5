/*
 * Builds the settings from defaults plus environment overrides and keeps one process-wide copy,
 * which is filled on first use unless setCurrent gets there first.
 */
#include "core/util/app_config.h"

#include <QtGlobal>
#include <optional>

namespace zelvar {
namespace {

std::optional<QString> env(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    QString v = qEnvironmentVariable(name);
    if (v.isEmpty()) return std::nullopt;
    return v;
}

QString withoutTrailingSlash(QString url) {
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

// A local static is built on the first call, so start-up order between source files doesn't
// matter.
std::optional<AppConfig>& installed() {
    static std::optional<AppConfig> config;
    return config;
}

}  // namespace

AppConfig AppConfig::fromEnvironment() {
    AppConfig c;
    if (auto v = env("ZELVAR_API_BASE_URL")) c.apiBaseUrl = withoutTrailingSlash(*v);
    if (auto v = env("ZELVAR_WEB_BASE_URL")) c.webSiteBaseUrl = withoutTrailingSlash(*v);
    if (auto v = env("ZELVAR_INTEGRITY_CONSTANT")) c.integrityConstant = *v;
    if (auto v = env("ZELVAR_FALLBACK_KEY_PREFIX")) c.fallbackKeyPrefix = *v;
    if (auto v = env("ZELVAR_EXTRA_CA_FILE")) c.extraCaFile = *v;
    if (auto v = env("ZELVAR_NETWORK_TIMEOUT_MS")) {
        bool ok = false;
        const int ms = v->toInt(&ok);
        // Text such as "10s", or a number too large for an int, clears `ok` and leaves the
        // default.
        if (ok && ms > 0) c.networkTimeoutMs = ms;
    }
    if (auto v = env("ZELVAR_REQUEST_TIMEOUT_MS")) {
        bool ok = false;
        const int ms = v->toInt(&ok);
        if (ok && ms > 0) c.requestTimeoutMs = ms;
    }
    return c;
}

const AppConfig& AppConfig::current() {
    auto& c = installed();
    if (!c) c = fromEnvironment();
    return *c;
}

// Overwrites the stored object in place, so references from an earlier current() see the new
// values.
void AppConfig::setCurrent(const AppConfig& config) { installed() = config; }

}  // namespace zelvar
