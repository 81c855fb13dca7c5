/*
 * Asks the web service which client build is the newest and which the oldest allowed, and turns
 * the answer into what the home page's update dialog shows. Control starts in
 * runHomePageUpdateCheck, which has the service fetch and decide, then reads the skipped build and
 * filters the result with it. Failures inside the service's check, read and write are logged and
 * become an error status, an empty value or no effect, so they don't reach the page as exceptions.
 * The skipped build lives in a store box that is opened anew for each read and write.
 */
#include "cloud/update_service_impl.h"

#include "core/util/debug_print.h"
#include "cloud/api/api_support.h"
#include "store/store.h"

namespace zelvar {

namespace {
const QString kUpdatePrefsBox = QStringLiteral("update_prefs");
const QString kSkippedVersionKey = QStringLiteral("skipped_version");
}  // namespace

StoreSkippedVersion::StoreSkippedVersion(Store& store) : _store(store) {}

QCoro::Task<std::optional<int>> StoreSkippedVersion::readSkippedVersion() {
    auto opening = _store.openBox(kUpdatePrefsBox);
    const std::shared_ptr<Box> box = co_await opening;
    const Value* v = box->find(BoxKey(kSkippedVersionKey));
    if (!v) co_return std::nullopt;
    const std::int64_t* build = v->getIf<std::int64_t>();
    // A missing key means that no build was skipped, but a value of another type throws;
    // getSkippedVersion catches that and reports nothing skipped.
    if (!build) throw TypeError(QStringLiteral("skipped_version is not an integer"));
    const std::optional<int> result = static_cast<int>(*build);
    co_return result;
}

QCoro::Task<void> StoreSkippedVersion::writeSkippedVersion(int build) {
    auto opening = _store.openBox(kUpdatePrefsBox);
    const std::shared_ptr<Box> box = co_await opening;
    auto writing = box->put(BoxKey(kSkippedVersionKey), Value(build));
    co_await writing;
}

UpdateServiceImpl::UpdateServiceImpl(std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings,
                                     QString currentBuild, std::shared_ptr<SkippedVersionStore> skipped)
    : _endpoint(std::move(client), std::move(settings)), _currentBuild(std::move(currentBuild)), _skipped(std::move(skipped)) {}

// Text that is no int gives 0, which is below a positive latest build: " 42 " gives 42, while
// "1.2" gives 0 and so leads to an update being offered.
int UpdateServiceImpl::parseBuild(const QString& build) {
    bool ok = false;
    const int value = build.trimmed().toInt(&ok);
    return ok ? value : 0;
}

UpdateStatus UpdateServiceImpl::decide(int currentBuild, const VersionInfo& info) {
    // This test comes first, so a build at or above the latest is up to date whatever minBuild
    // says. With latest 12, build 10 is required to update when minBuild is 11, but merely offered
    // the update when minBuild is 10 or absent.
    if (currentBuild >= info.latestBuild) return UpdateStatus::upToDate;
    if (info.minBuild && currentBuild < *info.minBuild) return UpdateStatus::required;
    return UpdateStatus::available;
}

QCoro::Task<std::optional<VersionInfo>> UpdateServiceImpl::_fetchVersionInfo() {
    try {
        debugPrint(QStringLiteral("[UpdateService] 请求版本信息: ") +
                   _endpoint.url(QStringLiteral("/client-version")).toString(QUrl::FullyEncoded));
        HttpResponse response;
        try {
            auto pending = _endpoint.send("GET", QStringLiteral("/client-version"), {}, {}, _endpoint.settings().timeout);
            response = co_await pending;
        } catch (const HttpTimeoutException&) {
            // Throwing here, inside the outer try, gives a timeout its own text in the log; the
            // caller still just gets nothing.
            throw ApiException(QStringLiteral("请求超时，请检查网络连接"), 408);
        }
        // The body is decoded before the status is looked at because the error for a failed status
        // is built from it too.
        const Json body = api::decodeJsonBody(response);
        if (!api::isSuccess(response.statusCode))
            throw api::errorFromResponse(response.statusCode, body, {}, QStringLiteral("数据不存在"));
        co_return VersionInfo::fromJson(api::requiredData(body));
    } catch (...) {
        debugPrint(QStringLiteral("[UpdateService] 获取版本信息失败: ") + api::failureText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<UpdateCheckResult> UpdateServiceImpl::checkForUpdate() {
    try {
        const int current = parseBuild(_currentBuild);
        auto pending = _fetchVersionInfo();
        std::optional<VersionInfo> info = co_await pending;
        if (!info) co_return UpdateCheckResult{std::nullopt, UpdateStatus::error};
        // The status must be worked out before info is moved into the result below.
        const UpdateStatus status = decide(current, *info);
        debugPrint(QStringLiteral("检查更新结果: ") + toString(status));
        co_return UpdateCheckResult{std::move(info), status};
    } catch (...) {
        debugPrint(QStringLiteral("[UpdateService] 检查更新失败: ") + api::failureText(std::current_exception()));
        co_return UpdateCheckResult{std::nullopt, UpdateStatus::error};
    }
}

QCoro::Task<std::optional<int>> UpdateServiceImpl::getSkippedVersion() {
    try {
        if (!_skipped) co_return std::nullopt;
        auto pending = _skipped->readSkippedVersion();
        co_return co_await pending;
    } catch (...) {
        debugPrint(QStringLiteral("[UpdateService] 获取跳过版本失败: ") + api::failureText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> UpdateServiceImpl::setSkippedVersion(int build) {
    try {
        // Without a place to keep it the choice is dropped silently, and a failed write is merely
        // logged, so the caller can't tell whether the build was kept.
        if (!_skipped) co_return;
        auto pending = _skipped->writeSkippedVersion(build);
        co_await pending;
    } catch (...) {
        debugPrint(QStringLiteral("[UpdateService] 保存跳过版本失败: ") + api::failureText(std::current_exception()));
    }
}

void UpdateServiceImpl::dispose() { _endpoint.client().close(); }

}  // namespace zelvar

namespace zelvar {

bool shouldShowUpdateDialog(const UpdateCheckResult& result, std::optional<int> skippedBuild) {
    if (result.status != UpdateStatus::available && result.status != UpdateStatus::required) return false;
    if (!result.versionInfo) return false;
    // Only an exact match hides the dialog: after skipping 12 it stays away while 12 is the latest
    // and returns with 13.
    return !(skippedBuild && *skippedBuild == result.versionInfo->latestBuild);
}

QCoro::Task<std::optional<UpdateCheckResult>> runHomePageUpdateCheck(std::shared_ptr<UpdateService> service,
                                                                     std::function<bool()> pageAlive) {
    // The destructor closes the client on a normal return, on an exception and when the suspended
    // coroutine is destroyed. The reference stays valid because the coroutine holds the shared
    // pointer parameter longer than its locals.
    struct DisposeAtEnd {
        UpdateService& s;
        ~DisposeAtEnd() { s.dispose(); }
    } disposer{*service};

    co_await currentScheduler().sleep(Milliseconds(3000));
    if (!pageAlive()) co_return std::nullopt;
    auto checking = service->checkForUpdate();
    const UpdateCheckResult result = co_await checking;
    // The page may have closed during the request, so it is asked again before more work is done
    // for it.
    if (!pageAlive() || result.status == UpdateStatus::error) co_return std::nullopt;
    auto reading = service->getSkippedVersion();
    const std::optional<int> skipped = co_await reading;
    if (!shouldShowUpdateDialog(result, skipped)) co_return std::nullopt;
    co_return result;
}

std::optional<QString> changelogForLanguage(const VersionInfo& info, const QString& languageCode) {
    // For "fr" the order is fr, zh, en; the first entry found wins, even if its text is empty.
    for (const QString& code : {languageCode, QStringLiteral("zh"), QStringLiteral("en")}) {
        const auto it = info.changelog.find(code);
        if (it != info.changelog.end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace zelvar
