#pragma once
#include <QCoro/QCoroTask>
#include <optional>

#include "cloud/api/models/version_info.h"

namespace zelvar {

struct UpdateCheckResult {
    std::optional<VersionInfo> versionInfo;  // present for every status but error
    UpdateStatus status = UpdateStatus::error;
};

// Asks the web service for the latest and the oldest allowed client build.
class UpdateService {
public:
    virtual ~UpdateService() = default;
    // Never fails: every failure ends in status error.
    virtual QCoro::Task<UpdateCheckResult> checkForUpdate() = 0;
    // The build the player chose to skip, if any.
    virtual QCoro::Task<std::optional<int>> getSkippedVersion() = 0;
    virtual QCoro::Task<void> setSkippedVersion(int build) = 0;
    // Closes the HTTP client.
    virtual void dispose() = 0;
};

// Where the skipped build is kept (box "update_prefs", key "skipped_version").
class SkippedVersionStore {
public:
    virtual ~SkippedVersionStore() = default;
    virtual QCoro::Task<std::optional<int>> readSkippedVersion() = 0;
    virtual QCoro::Task<void> writeSkippedVersion(int build) = 0;
};

}  // namespace zelvar
