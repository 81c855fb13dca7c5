#pragma once
// The web service's answer to "which client build is the latest, which is the oldest allowed".
#include <QString>
#include <map>
#include <optional>

#include "core/records/json.h"

namespace zelvar {

struct VersionInfo {
    QString latestVersion;
    int latestBuild = 0;
    std::optional<QString> minVersion;  // shown nowhere, not compared
    std::optional<int> minBuild;
    QString downloadUrl;
    std::map<QString, QString> changelog;  // language code -> text

    static VersionInfo fromJson(const Json& j);
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
};

enum class UpdateStatus { upToDate, available, required, error };
QString toString(UpdateStatus s);

}  // namespace zelvar
