#pragma once
// The façade through which the screens and the engine reach the web service: the device's
// registration (with its retry schedule and the one-shot result every cloud read waits for),
// the nickname, the leaderboard reads and the map download.
//
// Registration: the device description is collected once and reused by every attempt. A
// failed attempt is retried after 5, 10, 20, 40, 60 and 60 seconds; after the sixth retry the
// result completes with false and every waiting read fails at once until the player asks for
// a new series (retryDeviceRegistration).
#include <QCoro/QCoroTask>
#include <QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/util/scheduler.h"
#include "cloud/api/contracts/battlefront_service.h"
#include "cloud/api/contracts/device_service.h"
#include "cloud/api/contracts/level_top_service.h"
#include "cloud/battlefronts_sync_service.h"
#include "cloud/api/api_endpoint.h"
#include "cloud/api/contracts/auth_service.h"
#include "cloud/api/contracts/sync_info_service.h"
#include "cloud/api/contracts/update_service.h"
#include "engine/contracts/cloud_contracts.h"
#include "platform/device_info_service.h"
#include "platform/secure_storage_service.h"

class QWindow;

namespace zelvar {

// A result that completes once; waiters that come later get it at once.
class RegistrationResult {
public:
    bool isCompleted() const { return _value.has_value(); }
    // Completes the result if it is still pending and resumes every waiter.
    void complete(bool value);
    auto wait() {
        struct Awaiter {
            std::shared_ptr<RegistrationResult> result;
            bool await_ready() const noexcept { return result->_value.has_value(); }
            void await_suspend(std::coroutine_handle<> h) { result->_waiters.push_back(h); }
            bool await_resume() const noexcept { return *result->_value; }
        };
        return Awaiter{_self.lock()};
    }
    static std::shared_ptr<RegistrationResult> create();

private:
    RegistrationResult() = default;
    std::weak_ptr<RegistrationResult> _self;
    std::optional<bool> _value;
    std::vector<std::coroutine_handle<>> _waiters;
};

class CloudService final : public RemoteMapSource, public std::enable_shared_from_this<CloudService> {
public:
    static constexpr int kMaxRetries = 6;

    CloudService(std::shared_ptr<DeviceInfoService> deviceInfo, std::shared_ptr<DeviceService> devices,
                 std::shared_ptr<LevelTopService> levelTop, std::shared_ptr<BattlefrontService> battlefronts,
                 std::shared_ptr<BattlefrontsSyncService> sync, Scheduler* scheduler = nullptr);
    ~CloudService() override;

    // Never fails: a failure goes into the retry schedule and gives nothing.
    QCoro::Task<std::optional<RegisterDeviceResponse>> registerDevice(const QWindow* context = nullptr);
    // A new series of attempts asked for by the player (after a final failure).
    QCoro::Task<> retryDeviceRegistration(const QWindow* context = nullptr);
    // True once registered, false once the registration has finally failed.
    QCoro::Task<bool> waitForDeviceRegistration();
    void resetDeviceRegistration();
    // A failed request is logged and thrown; the nickname then stays as it was.
    QCoro::Task<> updateNicknameAsync(QString nickname);
    void setSyncCompleteCallback(std::function<void()> callback);

    QCoro::Task<LevelTop> getLevelTop(int page);
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString uuid);
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString uuid);
    // The level's map as a new record of the requested battlefront; NoRemoteMapDataException
    // when the web service says it has none.
    QCoro::Task<MapData> getRemoteBattlefrontMapData(QString battlefrontUuid, int level) override;

    bool isDeviceRegistered() const override { return _isDeviceRegistered; }
    const QString& deviceNickname() const { return _deviceNickname; }
    const std::optional<QString>& deviceUuid() const { return _deviceUuid; }
    int retryCount() const { return _retryCount; }

    // Whether a failure of the map download means "no map for that level".
    static bool isNoMapDataError(const std::exception_ptr& failure, const QString& battlefrontUuid, int level);

private:
    void _acceptRegistration(const RegisterDeviceResponse& response);
    void _scheduleRetry();
    QCoro::Task<> _retryRegisterDevice();
    // Waits for the registration when it is not done; fails with `message` when it failed.
    QCoro::Task<> _requireRegistration(QString message);
    Scheduler& scheduler() const { return _scheduler ? *_scheduler : currentScheduler(); }

    std::shared_ptr<DeviceInfoService> _deviceInfo;
    std::shared_ptr<DeviceService> _devices;
    std::shared_ptr<LevelTopService> _levelTop;
    std::shared_ptr<BattlefrontService> _battlefronts;
    std::shared_ptr<BattlefrontsSyncService> _sync;
    Scheduler* _scheduler;

    bool _isDeviceRegistered = false;
    std::shared_ptr<RegistrationResult> _registration = RegistrationResult::create();
    std::optional<QString> _deviceUuid;
    int _retryCount = 0;
    TimerHandle _retryTimer;
    std::optional<DeviceInfoModel> _cachedDeviceInfo;
    QString _deviceNickname;
};

// Everything the cloud side is made of, built the one way the game and zelvar-tool build it:
// one token holder over the protected storage, each endpoint object with its own HTTP client
// (made after SslConfig::initialize), the sync service over the database, and the façade.
struct CloudDependencies {
    ApiSettings settings;
    std::shared_ptr<SecureStorageService> secureStorage;
    // Without a database there is no sync service; without device information, no façade.
    std::shared_ptr<DatabaseService> database;
    std::shared_ptr<SyncEntryRemover> remover;
    std::shared_ptr<DeviceInfoService> deviceInfo;
    std::shared_ptr<SkippedVersionStore> skippedVersion;
    QString currentBuild;  // this program's build number, for the update check
};

struct CloudServices {
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<DeviceService> devices;
    std::shared_ptr<LevelTopService> levelTop;
    std::shared_ptr<BattlefrontService> battlefronts;
    std::shared_ptr<SyncInfoService> syncInfo;
    std::shared_ptr<UpdateService> update;
    std::shared_ptr<BattlefrontsSyncService> sync;
    std::shared_ptr<CloudService> cloud;
};

CloudServices createCloudServices(const CloudDependencies& deps);

}  // namespace zelvar
