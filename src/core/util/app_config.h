#pragma once
// The build's settings: one value type holding every address, constant and limit the program
// is built with. Each field has a default; for development and tests an environment variable
// may override it (see fromEnvironment). There is no configuration file.
#include <QString>

namespace zelvar {

struct AppConfig {
    // Base address of the game's web service, without a trailing "/".
    QString apiBaseUrl = QStringLiteral("https://api.zelvar.app");
    // Base address of the game's web site (introduction page, rules), without a trailing "/".
    QString webSiteBaseUrl = QStringLiteral("https://zelvar.app");
    // Appended to a protected value before its integrity tag is taken. Files written with one
    // constant are readable only with the same constant, so installations keep the default.
    QString integrityConstant = QString::fromLatin1(kDefaultIntegrityConstant);
    // Prefix of the last-resort database key, made at run time when nothing can be stored.
    QString fallbackKeyPrefix = QString::fromLatin1(kDefaultFallbackKeyPrefix);
    // A PEM file whose certificates are trusted in addition to the system's roots; empty for none.
    QString extraCaFile;
    // Time-out of the map download and the version request, in milliseconds (they fail with
    // status 408 when it passes).
    int networkTimeoutMs = 10000;
    // Time-out of every other web-service request (registration, nickname, upload, sync
    // information, leaderboard, detail, whole battlefront), in milliseconds. When it passes the
    // request fails as a lost connection (status 0).
    int requestTimeoutMs = 20000;

    static constexpr const char* kDefaultIntegrityConstant = "zelvar-secure-storage-v1.0";  // 26 characters
    static constexpr const char* kDefaultFallbackKeyPrefix = "zelvar-fallback-key";         // 19 characters

    // The defaults, each replaced by its environment variable when that is set and valid:
    //   ZELVAR_API_BASE_URL, ZELVAR_WEB_BASE_URL, ZELVAR_INTEGRITY_CONSTANT,
    //   ZELVAR_FALLBACK_KEY_PREFIX, ZELVAR_EXTRA_CA_FILE, ZELVAR_NETWORK_TIMEOUT_MS,
    //   ZELVAR_REQUEST_TIMEOUT_MS.
    // A value that is empty (or, for a time-out, not a positive whole number) is ignored.
    static AppConfig fromEnvironment();

    // The process-wide settings: fromEnvironment() taken once, on first use.
    static const AppConfig& current();
    // Replaces the process-wide settings (tests). Not thread-safe; call before use.
    static void setCurrent(const AppConfig& config);
};

}  // namespace zelvar
