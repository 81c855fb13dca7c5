#pragma once
// Small helpers that turn record values into texts and colours for the screens. Texts are
// returned as localisation keys; the screens look them up.
#include <QString>
#include <cstdint>
#include <optional>

#include "core/records/battlefront.h"
#include "core/records/enums.h"
#include "core/records/game_record.h"
#include "core/util/date_time.h"

namespace zelvar {

QString getRecordStatusText(const GameRecord* record);  // nullptr: no record
QString getRecordMiningMethodText(MiningMethod method);
QString getBattlefrontCompletionStatusText(bool isCompleted);
std::uint32_t getBattlefrontColor(const Battlefront& battlefront);  // 0xAARRGGBB
std::uint32_t getRankColor(int rank);
QString limitText(const QString& text);
QString formatDateTime(const DateTime& time);
QString formatGameDuration(Duration duration);

}  // namespace zelvar
