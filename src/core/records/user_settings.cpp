/*
 * Produces changed copies of the settings record and its JSON form, leaving the original untouched
 * in both cases.
 */
#include "core/records/user_settings.h"

#include "core/records/clearable.h"

namespace zelvar {

UserSettings UserSettings::copyWith(const Changes& c) const {
    // Starting from a full copy carries over `operationMode`, which Changes has no field for. A
    // field added to the record but not handled below would silently keep its old value.
    UserSettings s = *this;
    s.showTimer = keepOr(c.showTimer, showTimer);
    s.showActionCounter = keepOr(c.showActionCounter, showActionCounter);
    s.showUnrevealedCounter = keepOr(c.showUnrevealedCounter, showUnrevealedCounter);
    s.showMineCounter = keepOr(c.showMineCounter, showMineCounter);
    s.autoAdjustBoardWidth = keepOr(c.autoAdjustBoardWidth, autoAdjustBoardWidth);
    s.manualBoardWidth = keepOr(c.manualBoardWidth, manualBoardWidth);
    s.boardScale = keepOr(c.boardScale, boardScale);
    s.languageCode = keepOr(c.languageCode, languageCode);
    return s;
}

Json UserSettings::toJson() const {
    Json j;
    j["showTimer"] = showTimer;
    j["showActionCounter"] = showActionCounter;
    j["showUnrevealedCounter"] = showUnrevealedCounter;
    j["showMineCounter"] = showMineCounter;
    j["operationMode"] = operationMode;
    j["autoAdjustBoardWidth"] = autoAdjustBoardWidth;
    j["manualBoardWidth"] = manualBoardWidth;
    j["boardScale"] = boardScale;
    // The qualifier is needed: inside this method a plain `toJson` would find the member, which
    // takes no argument.
    j["languageCode"] = zelvar::toJson(languageCode);
    return j;
}

}  // namespace zelvar
