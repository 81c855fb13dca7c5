/*
 * Registers the device with the web service and holds the cloud reads and the nickname update back
 * until that has succeeded. Someone has to call registerDevice first; a failed attempt then leads
 * to timed repeats with growing delays. The outcome is published once through the shared
 * _registration object, on which callers suspend: true lets them go on, false makes them throw.
 * Success also schedules a battlefront sync. The function at the end builds the service objects
 * and connects them, leaving out those whose dependencies are absent.
 */
#include "cloud/cloud_service.h"

#include <algorithm>

#include "core/util/async.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "cloud/api/api_support.h"
#include "cloud/api/impl/auth_service_impl.h"
#include "cloud/api/impl/battlefront_service_impl.h"
#include "cloud/api/impl/device_service_impl.h"
#include "cloud/api/impl/level_top_service_impl.h"
#include "cloud/api/impl/sync_info_service_impl.h"
#include "cloud/api/ssl_config.h"
#include "cloud/update_service_impl.h"

namespace zelvar {

// ---- the one-shot result ---------------------------------------------------------------------

std::shared_ptr<RegistrationResult> RegistrationResult::create() {
    std::shared_ptr<RegistrationResult> r(new RegistrationResult());
    // A weak reference to itself, which complete() locks; an owning one would be a cycle and the
    // object would never be freed.
    r->_self = r;
    return r;
}

// The first outcome stands and later calls do nothing. Waiters are resumed one after another
// inside this call, so their code runs before complete() returns.
void RegistrationResult::complete(bool value) {
    if (_value) return;
    _value = value;
    // A resumed waiter may drop the last outside reference to this object; this one keeps it alive
    // until the loop ends.
    const auto keepAlive = _self.lock();
    // The handles move to a local list, so a waiter that touches _waiters while it runs cannot
    // invalidate the loop.
    const std::vector<std::coroutine_handle<>> waiters = std::move(_waiters);
    _waiters.clear();
    for (auto h : waiters) h.resume();
}

// ---- registration ----------------------------------------------------------------------------

CloudService::CloudService(std::shared_ptr<DeviceInfoService> deviceInfo, std::shared_ptr<DeviceService> devices,
                           std::shared_ptr<LevelTopService> levelTop, std::shared_ptr<BattlefrontService> battlefronts,
                           std::shared_ptr<BattlefrontsSyncService> sync, Scheduler* scheduler)
    : _deviceInfo(std::move(deviceInfo)),
      _devices(std::move(devices)),
      _levelTop(std::move(levelTop)),
      _battlefronts(std::move(battlefronts)),
      _sync(std::move(sync)),
      _scheduler(scheduler) {}

CloudService::~CloudService() { _retryTimer.cancel(); }

// An empty result means either already registered or failed with a retry scheduled; failures are
// logged here, not thrown. The later outcome is available through waitForDeviceRegistration.
QCoro::Task<std::optional<RegisterDeviceResponse>> CloudService::registerDevice(const QWindow* context) {
    if (_isDeviceRegistered) {
        debugPrint(QStringLiteral("设备已注册，跳过重复注册"));
        co_return std::nullopt;
    }
    try {
        // Collected once and kept: later calls and the timed retries reuse it, so the retries need
        // no window.
        if (!_cachedDeviceInfo) {
            auto collecting = _deviceInfo->collectDeviceInfo(context);
            _cachedDeviceInfo = co_await collecting;
        }
        // Only a first value. _acceptRegistration replaces it with the UUID the server returns,
        // and a later call here does not overwrite that.
        if (!_deviceUuid) _deviceUuid = _cachedDeviceInfo->deviceUuid;
        auto registering = _devices->registerDevice(*_cachedDeviceInfo);
        const RegisterDeviceResponse response = co_await registering;
        _acceptRegistration(response);
        co_return response;
    } catch (...) {
        debugPrint(QStringLiteral("设备注册失败: ") + api::failureText(std::current_exception()));
    }
    _scheduleRetry();
    co_return std::nullopt;
}

void CloudService::_acceptRegistration(const RegisterDeviceResponse& response) {
    _deviceUuid = response.deviceUuid;
    _deviceNickname = response.nickname.value_or(QString());
    debugPrint(QStringLiteral("从云端获取到昵称: ") + response.nickname.value_or(QStringLiteral("null")));
    // Null when the services were assembled without a database. The sync is debounced, so its run
    // starts after this function has finished.
    if (_sync) _sync->scheduleSync();
    _isDeviceRegistered = true;
    _retryCount = 0;
    _retryTimer.cancel();
    // Last, because the waiters resume inside this call and must find the flag, UUID and nickname
    // already set.
    _registration->complete(true);
}

// Counts the failure first, then either arms the timer for the next attempt or, past kMaxRetries,
// completes the result with false so that waiters stop waiting.
void CloudService::_scheduleRetry() {
    const int n = ++_retryCount;
    if (n > kMaxRetries) {
        debugPrint(QStringLiteral("设备注册重试次数已达上限 (6)，不再重试"));
        _registration->complete(false);
        return;
    }
    // Doubles from 5 seconds up to a cap of 60: n = 1, 2, 3, 4 gives 5, 10, 20, 40, and n = 5
    // gives 80, cut to 60. The limit check above also bounds the shift.
    const int seconds = std::min(5 << (n - 1), 60);
    debugPrint(QStringLiteral("设备注册将在 %1 秒后重试 (第%2次/%3)").arg(seconds).arg(n).arg(kMaxRetries));
    _retryTimer.cancel();
    // The pending timer must not keep the service alive. The service has to be owned by a
    // shared_ptr, otherwise lock() yields null and the retry is silently dropped.
    std::weak_ptr<CloudService> weak = weak_from_this();
    _retryTimer = scheduler().singleShot(Milliseconds(seconds * 1000), [weak] {
        auto self = weak.lock();
        if (!self) return;
        debugPrint(QStringLiteral("设备注册自动重试中..."));
        // The service goes in as a parameter because the coroutine frame keeps its own copy across
        // the await; a capture would be lost with the temporary lambda.
        startDetached(
            [](std::shared_ptr<CloudService> s) -> QCoro::Task<> {
                auto retrying = s->_retryRegisterDevice();
                co_await retrying;
            }(self),
                      QStringLiteral("设备注册重试失败"));
    });
}

QCoro::Task<> CloudService::_retryRegisterDevice() {
    if (_isDeviceRegistered || !_cachedDeviceInfo) {
        debugPrint(QStringLiteral("重试条件不满足（已注册或无缓存信息），跳过"));
        co_return;
    }
    try {
        auto registering = _devices->registerDevice(*_cachedDeviceInfo);
        const RegisterDeviceResponse response = co_await registering;
        _acceptRegistration(response);
        debugPrint(QStringLiteral("设备注册重试成功"));
        co_return;
    } catch (...) {
        debugPrint(QStringLiteral("设备注册重试失败: ") + api::failureText(std::current_exception()));
    }
    // Reached only after a failure, since success returns above. This call continues the chain
    // with the next, longer delay.
    _scheduleRetry();
}

QCoro::Task<> CloudService::retryDeviceRegistration(const QWindow* context) {
    if (_isDeviceRegistered) {
        debugPrint(QStringLiteral("设备已注册，无需重试"));
        co_return;
    }
    debugPrint(QStringLiteral("开始重试设备注册..."));
    _retryTimer.cancel();
    _retryCount = 0;
    // A completed result cannot change any more, so new waiters need a fresh one. A pending one
    // stays, and its present waiters get the outcome of this new series.
    if (_registration->isCompleted()) _registration = RegistrationResult::create();
    auto registering = registerDevice(context);
    co_await registering;
}

QCoro::Task<bool> CloudService::waitForDeviceRegistration() {
    // A retry or reset may replace _registration during the wait; the local copy keeps the result
    // this caller suspended on.
    const std::shared_ptr<RegistrationResult> result = _registration;
    auto waiting = result->wait();
    const bool registered = co_await waiting;
    co_return registered;
}

// Starts no attempt itself and keeps the cached device info, UUID and nickname. Guarded calls wait
// again until a new registration reaches an outcome.
void CloudService::resetDeviceRegistration() {
    _retryTimer.cancel();
    _isDeviceRegistered = false;
    _retryCount = 0;
    // A pending result is kept: whoever waits on it gets the outcome of the next attempts
    // instead of waiting forever on a result nobody completes.
    if (_registration->isCompleted()) _registration = RegistrationResult::create();
}

// Returns at once when registered, otherwise waits out the running retries. Once they are used up
// the result stays false, so later calls throw too until a retry or reset replaces it.
QCoro::Task<> CloudService::_requireRegistration(QString message) {
    if (_isDeviceRegistered) co_return;
    auto waiting = waitForDeviceRegistration();
    const bool registered = co_await waiting;
    if (!registered) throw GeneralException(message);
}

QCoro::Task<> CloudService::updateNicknameAsync(QString nickname) {
    if (nickname == _deviceNickname) co_return;
    auto requiring = _requireRegistration(QStringLiteral("设备注册失败，无法更新昵称"));
    co_await requiring;
    try {
        auto updating = _devices->updateDeviceNickname(nickname);
        co_await updating;
        // Set only after the server accepted it; set earlier, a failed update would make the next
        // try with the same name return at the top as unchanged.
        _deviceNickname = nickname;
    } catch (...) {
        // Logged and passed on: the caller tells the player the nickname was not saved.
        debugPrint(QStringLiteral("更新昵称到云端失败: ") + api::failureText(std::current_exception()));
        throw;
    }
}

void CloudService::setSyncCompleteCallback(std::function<void()> callback) {
    // Without a sync service the callback is dropped and never called.
    if (_sync) _sync->setOnSyncComplete(std::move(callback));
}

// ---- reads -----------------------------------------------------------------------------------

QCoro::Task<LevelTop> CloudService::getLevelTop(int page) {
    // Awaited outside the try, so a registration failure reaches the caller without being logged
    // as a failed read. The other reads follow the same pattern.
    auto requiring = _requireRegistration(QStringLiteral("设备注册失败，无法获取顶级榜数据"));
    co_await requiring;
    try {
        auto reading = _levelTop->getLevelTop(10, page);
        co_return co_await reading;
    } catch (...) {
        debugPrint(QStringLiteral("通过CloudService获取顶级榜失败: ") + api::failureText(std::current_exception()));
        throw;
    }
}

QCoro::Task<RemoteBattlefrontDetail> CloudService::getRemoteBattlefrontDetail(QString uuid) {
    auto requiring = _requireRegistration(QStringLiteral("设备注册失败，无法获取远程战线详情"));
    co_await requiring;
    try {
        auto reading = _levelTop->getRemoteBattlefrontDetail(uuid);
        co_return co_await reading;
    } catch (...) {
        debugPrint(QStringLiteral("通过CloudService获取远程战线详情失败: ") + api::failureText(std::current_exception()));
        throw;
    }
}

QCoro::Task<RemoteBattlefrontData> CloudService::getRemoteBattlefrontAll(QString uuid) {
    auto requiring = _requireRegistration(QStringLiteral("设备注册失败，无法获取远程战线完整数据"));
    co_await requiring;
    try {
        auto reading = _levelTop->getRemoteBattlefrontAll(uuid);
        co_return co_await reading;
    } catch (...) {
        debugPrint(QStringLiteral("通过CloudService获取远程战线完整数据失败: ") + api::failureText(std::current_exception()));
        throw;
    }
}

// Recognises the missing map by message text: for level 3 it must contain "没有地图数据", the
// battlefront's UUID and "等级 3". If the server changes its wording, the case is treated as an
// ordinary failure.
bool CloudService::isNoMapDataError(const std::exception_ptr& failure, const QString& battlefrontUuid, int level) {
    QString message;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        // The server's own message is preferred; the exception's text serves only when the reply
        // holds none.
        const auto fromServer = e.responseData() ? api::extractMessage(*e.responseData()) : std::nullopt;
        message = fromServer.value_or(e.message());
    } catch (...) {
        message = api::failureText(std::current_exception());
    }
    return message.contains(QStringLiteral("没有地图数据")) && message.contains(battlefrontUuid) &&
           message.contains(QStringLiteral("等级 ") + QString::number(level));
}

QCoro::Task<MapData> CloudService::getRemoteBattlefrontMapData(QString battlefrontUuid, int level) {
    auto requiring = _requireRegistration(QStringLiteral("设备注册失败，无法获取地图数据"));
    co_await requiring;
    std::exception_ptr failure;
    try {
        auto downloading = _battlefronts->getRemoteBattlefrontMapData(battlefrontUuid, level);
        const MapData reply = co_await downloading;
        // Only the fields listed here are taken from the reply; a field added to MapData keeps its
        // default until it is copied here as well.
        MapData map;
        map.uuid = reply.uuid;
        map.bitmapBase64 = reply.bitmapBase64;
        map.mineCount = reply.mineCount;
        map.createdAt = reply.createdAt;
        map.level = reply.level;
        map.width = reply.width;
        map.height = reply.height;
        map.firstClickX = reply.firstClickX;
        map.firstClickY = reply.firstClickY;
        map.previousMapUuid = reply.previousMapUuid;
        map.completedAt = reply.completedAt;
        map.locked = false;
        map.lastSyncAt = now();
        map.battlefrontUuid = battlefrontUuid;  // whatever the reply said
        co_return map;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isNoMapDataError(failure, battlefrontUuid, level)) {
        debugPrint(QStringLiteral("云端没有该关次地图，使用本地生成地图机制: ") + battlefrontUuid +
                   QStringLiteral(", level=") + QString::number(level));
        // A separate exception type lets the caller tell "no map stored for this level" from a
        // failed download and generate the map locally.
        throw NoRemoteMapDataException(battlefrontUuid, level);
    }
    debugPrint(QStringLiteral("通过CloudService获取远程战线地图数据失败: ") + api::failureText(failure));
    std::rethrow_exception(failure);
}

// ---- assembly -------------------------------------------------------------------------------

CloudServices createCloudServices(const CloudDependencies& deps) {
    CloudServices s;
    // Called once per service, so each gets its own client, while the auth service is shared by
    // all that need it.
    auto client = [] { return SslConfig::createConfiguredRequestClient(); };
    s.auth = std::make_shared<AuthServiceImpl>(deps.secureStorage);
    s.devices = std::make_shared<DeviceServiceImpl>(s.auth, client(), deps.settings);
    s.levelTop = std::make_shared<LevelTopServiceImpl>(s.auth, client(), deps.settings);
    s.battlefronts = std::make_shared<BattlefrontServiceImpl>(s.auth, client(), deps.settings);
    s.syncInfo = std::make_shared<SyncInfoServiceImpl>(s.auth, client(), deps.settings);
    s.update = std::make_shared<UpdateServiceImpl>(client(), deps.settings, deps.currentBuild, deps.skippedVersion);
    // Must come before the cloud service, which receives s.sync and accepts null there.
    if (deps.database)
        s.sync = std::make_shared<BattlefrontsSyncService>(s.auth, s.battlefronts, s.syncInfo, deps.database, deps.remover);
    if (deps.deviceInfo)
        s.cloud = std::make_shared<CloudService>(deps.deviceInfo, s.devices, s.levelTop, s.battlefronts, s.sync);
    return s;
}

}  // namespace zelvar
