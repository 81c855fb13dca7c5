#pragma once
// The application's shared services, by name. Each entry is built on first use from the
// entries it needs and lives until the process ends; the root supplies the user settings state
// and may replace the protected storage with the instance start-up made.
#include <QString>

#include "providers/service_registry.h"

namespace zelvar {

inline const QString secureStorageServiceProvider = QStringLiteral("secureStorageServiceProvider");
inline const QString databaseServiceProvider = QStringLiteral("databaseServiceProvider");
inline const QString deviceInfoServiceProvider = QStringLiteral("deviceInfoServiceProvider");
inline const QString cloudServicesProvider = QStringLiteral("cloudServicesProvider");  // endpoints and all
inline const QString battlefrontsSyncServiceProvider = QStringLiteral("battlefrontsSyncServiceProvider");
inline const QString cloudServiceProvider = QStringLiteral("cloudServiceProvider");
inline const QString gameServiceProvider = QStringLiteral("gameServiceProvider");
inline const QString userSettingsProvider = QStringLiteral("userSettingsProvider");
inline const QString battlefrontProvider = QStringLiteral("battlefrontProvider");

// Declares every entry. The store must be open before anything asks for the database.
void registerAppProviders(ServiceRegistry& registry);

}  // namespace zelvar
