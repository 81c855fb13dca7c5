#pragma once
// The application's shared services, by name. Each entry is built on first use from the
// entries it needs and lives until the process ends; the root supplies the user settings state
// and may replace the protected storage with the instance start-up made.
#include <QString>
#include <memory>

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

class BattlefrontNotifier;
class DatabaseService;

// A battlefront list state over `database` and the registry's cloud service (the root builds
// its own over its database service and puts it in place of the default entry).
std::shared_ptr<BattlefrontNotifier> makeBattlefrontNotifier(ServiceRegistry& registry, DatabaseService& database);

// Declares every entry. The store must be open before anything asks for the database.
void registerAppProviders(ServiceRegistry& registry);

}  // namespace zelvar
