#pragma once
#include <QString>
#include <optional>

#include "core/records/json.h"

namespace zelvar {

// The player's settings, stored under the key "user_settings". A fresh record and every
// missing stored field take these defaults.
struct UserSettings {
    bool showTimer = true;
    bool showActionCounter = false;
    bool showUnrevealedCounter = true;
    int operationMode = 0;  // stored, not used by the game
    bool autoAdjustBoardWidth = true;
    int manualBoardWidth = 1024;
    double boardScale = 1.0;
    QString languageCode{};  // empty: follow the system
    bool showMineCounter = true;

    struct Changes {
        std::optional<bool> showTimer{};
        std::optional<bool> showActionCounter{};
        std::optional<bool> showUnrevealedCounter{};
        std::optional<bool> showMineCounter{};
        std::optional<bool> autoAdjustBoardWidth{};
        std::optional<int> manualBoardWidth{};
        std::optional<double> boardScale{};
        std::optional<QString> languageCode{};
    };
    // `operationMode` never changes.
    UserSettings copyWith(const Changes& c) const;

    Json toJson() const;
    QString toString() const { return prettyJson(toJson()); }
    bool operator==(const UserSettings&) const = default;
};

}  // namespace zelvar
