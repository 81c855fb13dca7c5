// zelvar-tool replay list --data-dir DIR
//   One JSON line for every finished game record of the installation in DIR: its identifier,
//   battlefront (identifier and name), level, number of actions and whether it was won.
// zelvar-tool replay board --data-dir DIR --record UUID [--after N]
//   The board of that record after its first N actions (all of them without --after), replayed
//   with the game's rules: one JSON object with "states" and "values" (480 each, row by row:
//   index = y * 16 + x; states 0 hidden, 1 revealed, 2 flagged), the game state and the counts.
//   What a page or a peer showing the record must agree with, cell by cell.
// zelvar-tool rename --data-dir DIR --battlefront UUID --name TEXT
//   Gives a battlefront a new name, as the battlefront browser's edit does; the next sync
//   uploads it.
#include <QCoro/QCoroTask>
#include <cstdio>
#include <stdexcept>

#include "command.h"
#include "core/records/board.h"
#include "core/util/clock.h"
#include "engine/contracts/board_service.h"
#include "engine/record_replay.h"
#include "storage/database_initialization_service.h"
#include "storage/database_service_impl.h"
#include "store/store.h"

namespace zelvar::tool {
namespace {

int runList(DatabaseServiceImpl& database) {
    for (const Battlefront& b : database.getNotReplayBattlefronts(false))
        for (const MapData& map : database.getMapsByBattlefrontUuid(b.uuid))
            for (const GameRecord& g : database.getRecordsByMapUuid(map.uuid)) {
                if (!g.isCompleted()) continue;
                Json line = Json::object();
                line["record"] = toUtf8(g.uuid());
                line["battlefront"] = toUtf8(b.uuid);
                line["name"] = toUtf8(b.name);
                line["level"] = map.level;
                line["shownLevel"] = displayLevel(map.level);
                line["actions"] = static_cast<int>(g.actions().size());
                line["won"] = g.isWin();
                std::printf("%s\n", line.dump().c_str());
            }
    return 0;
}

int runBoard(DatabaseServiceImpl& database, const Options& o) {
    const QString uuid = o.value(QStringLiteral("--record"));
    const std::optional<GameRecord> record = database.getRecord(uuid);
    if (!record) throw std::invalid_argument(("no game record " + uuid).toStdString());
    const std::optional<MapData> map = database.getMap(record->mapUuid());
    if (!map) throw std::invalid_argument(("the map of game record " + uuid + " is missing").toStdString());
    const auto& actions = record->actions();
    const long long after = o.integer(QStringLiteral("--after"), static_cast<long long>(actions.size()));
    if (after < 0 || after > static_cast<long long>(actions.size()))
        throw std::invalid_argument("--after takes 0 to the record's number of actions");
    RecordReplay replay(*map);
    for (long long i = 0; i < after; ++i) replay.apply(actions[static_cast<std::size_t>(i)]);
    Json states = Json::array(), values = Json::array();
    int flags = 0;
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x) {
            const int state = replay.board().getCellState(x, y);
            flags += state == CellState::Flagged;
            states.push_back(state);
            values.push_back(replay.board().getCellValue(x, y));
        }
    Json out = Json::object();
    out["record"] = toUtf8(uuid);
    out["after"] = after;
    out["total"] = static_cast<int>(actions.size());
    out["gameState"] = replay.gameState();
    out["remainingMines"] = map->mineCount - flags;
    out["states"] = std::move(states);
    out["values"] = std::move(values);
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

int runReplay(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--verbose")});
    const QString what = o.positional().value(0);
    if (what != QLatin1String("list") && what != QLatin1String("board"))
        throw std::invalid_argument("replay takes list or board");
    openDataDir(o);
    runTask(openLocalStorage());
    DatabaseServiceImpl database(Store::instance());
    runTask(database.initialize());
    return what == QLatin1String("list") ? runList(database) : runBoard(database, o);
}

int runRename(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--verbose")});
    const QString uuid = o.value(QStringLiteral("--battlefront")), name = o.value(QStringLiteral("--name"));
    if (name.trimmed().isEmpty()) throw std::invalid_argument("--name takes a text that is not empty");
    openDataDir(o);
    runTask(openLocalStorage());
    DatabaseServiceImpl database(Store::instance());
    runTask(database.initialize());
    const std::optional<Battlefront> b = database.getBattlefront(uuid);
    if (!b) throw std::invalid_argument(("no battlefront " + uuid).toStdString());
    runTask(database.saveBattlefront(b->copyWith({.name = name, .lastUpdated = now()})));
    return 0;
}

}  // namespace

Command replayCommand() {
    return {"replay", "a game record's list, or its board after N actions, replayed with the game's rules",
            "replay list --data-dir DIR | replay board --data-dir DIR --record UUID [--after N]", runReplay};
}

Command renameCommand() {
    return {"rename", "gives a battlefront a new name, as the battlefront browser does",
            "rename --data-dir DIR --battlefront UUID --name TEXT", runRename};
}

}  // namespace zelvar::tool
