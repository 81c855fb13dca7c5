#pragma once
#include <QString>
#include <optional>

#include "core/records/json.h"

namespace zelvar {

// Who made a battlefront or a game record, as the web service describes it.
struct DeviceBrief {
    bool isMe = false;  // the web service sees that this device made it
    QString platform{};
    QString locale{};
    std::optional<QString> nickname{};

    // Throws TypeError naming the first bad key.
    static DeviceBrief fromJson(const Json& j);
    Json toJson() const;
    QString toString() const { return QString::fromStdString(toJson().dump()); }
    bool operator==(const DeviceBrief&) const = default;
};

}  // namespace zelvar
