#pragma once
// A finished game record of another map, as older levels leave them: `actionCount` actions
// (about 16 bytes of JSON each), a start a second after the one before, every third a win.
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/records/game_record.h"

namespace zelvar::bench {

inline GameRecord finishedRecord(int index, int actionCount) {
    std::vector<GameAction> actions;
    actions.reserve(static_cast<std::size_t>(actionCount));
    actions.push_back(GameAction{.s = 1, .x = -1, .y = -1, .a = 4, .t = 0, .st = Json{{"operationMode", 0}}});
    for (int i = 1; i < actionCount; ++i)
        actions.push_back(GameAction{.s = i + 1, .x = (i * 7) % 16, .y = (i * 13) % 30, .a = i % 5 == 0 ? 1 : 0,
                                     .t = 200 + (i * 37) % 1500});
    const DateTime start = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 + std::int64_t(index) * 1000);
    return GameRecord({.uuid = QStringLiteral("old-%1").arg(index, 32, 10, QLatin1Char('0')),
                       .mapUuid = QStringLiteral("old-map-%1").arg(index),
                       .startTime = start,
                       .endTime = start + std::chrono::seconds(300),
                       .isCompleted = true,
                       .isWin = index % 3 == 0,
                       .duration = std::chrono::seconds(300),
                       .actions = std::move(actions),
                       .lastModifiedTime = start + std::chrono::seconds(300)});
}

}  // namespace zelvar::bench
