#pragma once
// The update check: which client build is the latest and which is the oldest still allowed,
// compared with this program's build number.
#include <QString>
#include <functional>
#include <memory>

#include "cloud/api/api_endpoint.h"
#include "cloud/api/contracts/update_service.h"

namespace zelvar {

class Store;

// The skipped build in the store: box "update_prefs" (no key), key "skipped_version".
class StoreSkippedVersion final : public SkippedVersionStore {
public:
    explicit StoreSkippedVersion(Store& store);
    QCoro::Task<std::optional<int>> readSkippedVersion() override;
    QCoro::Task<void> writeSkippedVersion(int build) override;

private:
    Store& _store;
};

class UpdateServiceImpl final : public UpdateService {
public:
    // `currentBuild` is this program's build number as text (0 when it is not a number);
    // `skipped` keeps the skipped build (may be null: nothing is then skipped).
    UpdateServiceImpl(std::unique_ptr<ConfiguredHttpClient> client, ApiSettings settings, QString currentBuild,
                      std::shared_ptr<SkippedVersionStore> skipped);

    QCoro::Task<UpdateCheckResult> checkForUpdate() override;
    QCoro::Task<std::optional<int>> getSkippedVersion() override;
    QCoro::Task<void> setSkippedVersion(int build) override;
    void dispose() override;

    // The decision alone: available or required when `currentBuild` is below the latest build.
    static UpdateStatus decide(int currentBuild, const VersionInfo& info);
    static int parseBuild(const QString& build);

private:
    // Nothing on any failure (logged).
    QCoro::Task<std::optional<VersionInfo>> _fetchVersionInfo();

    ApiEndpoint _endpoint;
    QString _currentBuild;
    std::shared_ptr<SkippedVersionStore> _skipped;
};

}  // namespace zelvar

namespace zelvar {

// Whether the update dialog is shown for a check's result: only for available or required,
// and never for the build the player chose to skip (a required one included).
bool shouldShowUpdateDialog(const UpdateCheckResult& result, std::optional<int> skippedBuild);

// The home page's check, once per page: waits 3 seconds, checks, reads the skipped build and
// gives what the dialog must show, or nothing. Stops early when `pageAlive` turns false. The
// service's HTTP client is closed when the check ends, whichever way.
QCoro::Task<std::optional<UpdateCheckResult>> runHomePageUpdateCheck(std::shared_ptr<UpdateService> service,
                                                                     std::function<bool()> pageAlive);

// The change log for the interface's language: that entry, else "zh", else "en", else nothing.
std::optional<QString> changelogForLanguage(const VersionInfo& info, const QString& languageCode);

}  // namespace zelvar
