/*
 * Registers factories for the application's shared services and links them together through the
 * registry. A factory asks the registry for the entries it depends on, so a first request for the
 * game service pulls in the database, the sync service and the cloud service. The cloud services
 * are created as one bundle, from which the sync and cloud entries are taken. The database and
 * game factories hand out their object without waiting for its initialize() to finish. The
 * battlefront state reaches the cloud through a small adapter, which is kept alive together with
 * it.
 */
#include "providers/app_providers.h"

#include "cloud/battlefronts_sync_service.h"
#include "cloud/cloud_service.h"
#include "cloud/update_service_impl.h"
#include "core/util/app_config.h"
#include "core/util/async.h"
#include "engine/game_service.h"
#include "platform/device_info_service.h"
#include "platform/linux_device_info_source.h"
#include "platform/secure_storage_service.h"
#include "providers/battlefront_notifier.h"
#include "providers/user_settings_notifier.h"
#include "storage/database_service_impl.h"
#include "store/store.h"

namespace zelvar {
namespace {

// The battlefront list state's view of the cloud service.
class CloudServiceSource final : public BattlefrontCloud {
public:
    explicit CloudServiceSource(std::shared_ptr<CloudService> cloud) : _cloud(std::move(cloud)) {}
    QCoro::Task<bool> waitForDeviceRegistration() override { return _cloud->waitForDeviceRegistration(); }
    void setSyncCompleteCallback(std::function<void()> cb) override { _cloud->setSyncCompleteCallback(std::move(cb)); }
    QCoro::Task<LevelTop> getLevelTop(int page) override { return _cloud->getLevelTop(page); }
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString uuid) override {
        return _cloud->getRemoteBattlefrontDetail(std::move(uuid));
    }
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString uuid) override {
        return _cloud->getRemoteBattlefrontAll(std::move(uuid));
    }

private:
    std::shared_ptr<CloudService> _cloud;
};

// A holder that keeps the cloud adapter alive as long as the state holder.
struct BattlefrontHolder {
    // The order of the members matters: they are destroyed in reverse, so `notifier` goes first,
    // while the `source` it was built on still exists.
    std::shared_ptr<CloudServiceSource> source;
    std::unique_ptr<BattlefrontNotifier> notifier;
};

}  // namespace

// The result is an aliasing pointer: it points at the notifier but counts references on the
// holder, so the last copy to go destroys notifier and source together. `database` is not owned by
// the holder, so the caller has to keep it alive.
std::shared_ptr<BattlefrontNotifier> makeBattlefrontNotifier(ServiceRegistry& registry, DatabaseService& database) {
    auto source = std::make_shared<CloudServiceSource>(registry.get<CloudService>(cloudServiceProvider));
    auto holder = std::make_shared<BattlefrontHolder>();
    holder->source = source;
    holder->notifier = std::make_unique<BattlefrontNotifier>(database, *source);
    // The notifier shares the holder's lifetime.
    return std::shared_ptr<BattlefrontNotifier>(holder, holder->notifier.get());
}

void registerAppProviders(ServiceRegistry& r) {
    r.define<SecureStorageService>(secureStorageServiceProvider,
                                   [](ServiceRegistry&) { return createSecureStorageService(); });
    r.define<DatabaseService>(databaseServiceProvider, [](ServiceRegistry&) {
        auto db = std::make_shared<DatabaseServiceImpl>(Store::instance());
        // The task is not awaited, so whoever asks for the database gets the object at once. A
        // failure goes to startDetached() with this text and not to the caller.
        startDetached(db->initialize(), QStringLiteral("数据库服务初始化失败"));
        return db;
    });
    r.define<DeviceInfoService>(deviceInfoServiceProvider, [](ServiceRegistry& reg) {
        return std::make_shared<DeviceInfoService>(std::make_shared<LinuxDeviceInfoSource>(),
                                                   reg.get<SecureStorageService>(secureStorageServiceProvider));
    });
    r.define<CloudServices>(cloudServicesProvider, [](ServiceRegistry& reg) {
        const auto source = std::make_shared<LinuxDeviceInfoSource>();
        CloudDependencies deps;
        deps.settings = ApiSettings::fromAppConfig(AppConfig::current());
        deps.secureStorage = reg.get<SecureStorageService>(secureStorageServiceProvider);
        deps.database = reg.get<DatabaseService>(databaseServiceProvider);
        // The remover, the skipped version and the database entry are all built on the same
        // Store::instance().
        deps.remover = std::make_shared<StoreSyncEntryRemover>(Store::instance());
        deps.deviceInfo = reg.get<DeviceInfoService>(deviceInfoServiceProvider);
        deps.skippedVersion = std::make_shared<StoreSkippedVersion>(Store::instance());
        // Falls back on build `0` when appInfo() has no `build` value.
        deps.currentBuild = QString::fromStdString(source->appInfo().value("build", std::string("0")));
        return std::make_shared<CloudServices>(createCloudServices(deps));
    });
    // Takes the service out of the shared bundle instead of building one, so this entry and the
    // cloud entry below come from the same createCloudServices() call.
    r.define<BattlefrontsSyncService>(battlefrontsSyncServiceProvider, [](ServiceRegistry& reg) {
        return reg.get<CloudServices>(cloudServicesProvider)->sync;
    });
    r.define<CloudService>(cloudServiceProvider,
                           [](ServiceRegistry& reg) { return reg.get<CloudServices>(cloudServicesProvider)->cloud; });
    r.define<GameService>(gameServiceProvider, [](ServiceRegistry& reg) {
        // The game keeps references: the entries it uses live as long as the registry.
        auto game = std::make_shared<GameService>(*reg.get<DatabaseService>(databaseServiceProvider),
                                                  *reg.get<BattlefrontsSyncService>(battlefrontsSyncServiceProvider),
                                                  *reg.get<CloudService>(cloudServiceProvider));
        startDetached(game->initialize(), QStringLiteral("游戏服务初始化失败"));
        return game;
    });
    r.defineRootSupplied(userSettingsProvider);
    r.define<BattlefrontNotifier>(battlefrontProvider, [](ServiceRegistry& reg) {
        return makeBattlefrontNotifier(reg, *reg.get<DatabaseService>(databaseServiceProvider));
    });
}

}  // namespace zelvar
