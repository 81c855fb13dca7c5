// zelvar-tool stats --data-dir DIR [--json] [--verbose]
//   What competitive players compare, for every battlefront of the installation in DIR: each
//   level's latest game measured by replaying its record with the game's rules (3BV of the map,
//   3BV cleared, clicks, useful clicks, time, 3BV per second, efficiency), then the
//   battlefront's totals over its won levels. DIR is opened as the game opens it (database key
//   from the installation's protected storage), so not while the game runs on it.
//   --json prints one JSON object a level and one a battlefront.
#include <QCoro/QCoroTask>
#include <cstdio>

#include "command.h"
#include "core/records/board.h"
#include "engine/game_statistics.h"
#include "storage/database_initialization_service.h"
#include "storage/database_service_impl.h"
#include "store/store.h"

namespace zelvar::tool {
namespace {

Json toJson(const LevelStatistics& s) {
    return Json{{"threeBv", s.threeBv},        {"solvedThreeBv", s.solvedThreeBv},
                {"clicks", s.clicks},          {"usefulClicks", s.usefulClicks},
                {"seconds", s.seconds},        {"threeBvPerSecond", s.threeBvPerSecond()},
                {"efficiency", s.efficiency()}};
}

void printRow(int shownLevel, const char* result, const LevelStatistics& s) {
    std::printf("  %5d  %-6s %5d %7d %7d %7d %9.1f %7.2f %6.2f\n", shownLevel, result, s.threeBv, s.solvedThreeBv,
                s.clicks, s.usefulClicks, s.seconds, s.threeBvPerSecond(), s.efficiency());
}

int runStats(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--json"), QStringLiteral("--verbose")});
    const bool json = o.has(QStringLiteral("--json"));
    openDataDir(o);
    runTask(openLocalStorage());
    DatabaseServiceImpl database(Store::instance());
    runTask(database.initialize());

    for (const Battlefront& b : database.getNotReplayBattlefronts(false)) {
        const int first = firstLevel(isNewbieLevel(b.latestLevel));
        std::vector<LevelStatistics> won;
        if (!json) {
            std::printf("%s (%s)\n", qPrintable(b.name), qPrintable(b.uuid));
            std::printf("  %5s  %-6s %5s %7s %7s %7s %9s %7s %6s\n", "level", "result", "3BV", "cleared", "clicks",
                        "useful", "time (s)", "3BV/s", "eff.");
        }
        for (int level = first; level <= b.latestLevel; ++level) {
            const std::optional<GameRecord> record = database.getRecordByBattlefront(b, level);
            if (!record) continue;
            const std::optional<MapData> map = database.getMap(record->mapUuid());
            if (!map) continue;
            const LevelStatistics s = measureLevel(*map, *record);
            if (s.won) won.push_back(s);
            const char* result = s.won ? "won" : record->isCompleted() ? "lost" : "open";
            if (json) {
                Json line = toJson(s);
                line["battlefront"] = toUtf8(b.uuid);
                line["level"] = level;
                line["shownLevel"] = displayLevel(level);
                line["result"] = result;
                std::printf("%s\n", line.dump().c_str());
            } else {
                printRow(displayLevel(level), result, s);
            }
        }
        const LevelStatistics total = sumLevels(won);
        if (json) {
            Json line = toJson(total);
            line["battlefront"] = toUtf8(b.uuid);
            line["name"] = toUtf8(b.name);
            line["wonLevels"] = static_cast<int>(won.size());
            std::printf("%s\n", line.dump().c_str());
        } else {
            std::printf(
                "  total of %zu won level%s: 3BV %d, clicks %d, useful %d, %.1f s, %.2f 3BV/s, efficiency %.2f\n",
                won.size(), won.size() == 1 ? "" : "s", total.threeBv, total.clicks, total.usefulClicks, total.seconds,
                total.threeBvPerSecond(), total.efficiency());
        }
    }
    return 0;
}

}  // namespace

Command statsCommand() {
    return {"stats", "3BV, clicks, efficiency and speed of every level and battlefront",
            "stats --data-dir DIR [--json] [--verbose]", runStats};
}

}  // namespace zelvar::tool
