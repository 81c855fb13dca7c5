/*
 * Turns the version answer of the web service into a VersionInfo and back, and gives each
 * UpdateStatus its text. Optional values that are absent stay empty and are left out again when
 * written.
 */
#include "cloud/api/models/version_info.h"

#include "core/records/json_read.h"
#include "core/util/errors.h"

namespace zelvar {

VersionInfo VersionInfo::fromJson(const Json& j) {
    const char* rec = "VersionInfo";
    const JsonReader r(j, rec);
    VersionInfo v;
    v.latestVersion = r.text("latestVersion");
    v.latestBuild = r.integer("latestBuild");
    v.minVersion = r.optionalText("minVersion");
    // The 64-bit read is used just to see whether a value is there; the stored number comes from
    // integer(), which gives the int that minBuild holds.
    if (r.optionalInteger64("minBuild")) v.minBuild = r.integer("minBuild");
    v.downloadUrl = r.text("downloadUrl");
    if (const auto log = r.optionalObject("changelog")) {
        // One entry that is not a text fails the whole read, version numbers included, and not
        // just its language.
        for (auto it = log->begin(); it != log->end(); ++it) {
            if (!it.value().is_string())
                throw TypeError(QStringLiteral("VersionInfo: changelog entry \"%1\" is not a text")
                                    .arg(QString::fromStdString(it.key())));
            v.changelog[QString::fromStdString(it.key())] = QString::fromStdString(it.value().get<std::string>());
        }
    }
    return v;
}

Json VersionInfo::toJson() const {
    Json j = Json::object();
    j["latestVersion"] = toUtf8(latestVersion);
    j["latestBuild"] = latestBuild;
    if (minVersion) j["minVersion"] = toUtf8(*minVersion);
    if (minBuild) j["minBuild"] = *minBuild;
    j["downloadUrl"] = toUtf8(downloadUrl);
    if (!changelog.empty()) {
        Json log = Json::object();
        for (const auto& [code, text] : changelog) log[toUtf8(code)] = toUtf8(text);
        j["changelog"] = log;
    }
    return j;
}

QString toString(UpdateStatus s) {
    switch (s) {
        case UpdateStatus::upToDate: return QStringLiteral("UpdateStatus.upToDate");
        case UpdateStatus::available: return QStringLiteral("UpdateStatus.available");
        case UpdateStatus::required: return QStringLiteral("UpdateStatus.required");
        case UpdateStatus::error: return QStringLiteral("UpdateStatus.error");
    }
    // Reached for a value outside the four enumerators; without a default case above, compilers
    // can warn when a new enumerator is missing.
    return QStringLiteral("UpdateStatus.error");
}

}  // namespace zelvar
