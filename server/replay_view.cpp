/*
 * Serves the web replay of a won game: the page, its few static files, and the data the page
 * plays. replayData() loads a stored record, checks it again with the upload checks, measures it,
 * and has replayFrames() run its actions through the game engine, so the browser receives finished
 * board states and needs no rules of its own. Replies, refusals included, pass through secure()
 * for their headers. Failures of the checks are logged and answered as a missing record.
 */
#include "replay_view.h"

#include <QFile>
#include <array>

#include "api_json.h"
#include "core/records/board.h"
#include "core/records/game_record.h"
#include "data_access.h"
#include "engine/contracts/board_service.h"
#include "engine/game_statistics.h"
#include "engine/record_replay.h"
#include "upload.h"

namespace zelvar::server {
namespace {

constexpr int kCells = kBoardWidth * kBoardHeight;

// Only this origin's own files: no inline script or style, no plugin, no frame around it.
void secure(ApiReply& reply) {
    reply.headers.emplace_back("Content-Security-Policy",
                               "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; "
                               "object-src 'none'");
    // The browser takes the declared content type as it stands, so the types in kFiles must be
    // right.
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    // A browser may keep a copy but must ask again before using it.
    reply.headers.emplace_back("Cache-Control", "no-cache");
}

ApiReply refuse(int status, const QString& message) {
    // secure() appends its headers, so it must run once per reply: callers return this reply as it
    // is.
    ApiReply reply = messageReply(status, message);
    secure(reply);
    return reply;
}

ApiReply notFound() {
    return refuse(404, QStringLiteral("游戏记录不存在 (no such game record)"));
}

ApiReply malformed() {
    return refuse(400, QStringLiteral("请求格式错误: a game record is named by its identifier"));
}

struct PageFile {
    const char* name;
    const char* contentType;
};
// The names replayFile() will serve. A new file of the page needs an entry here as well as in the
// resources, or it gets a 404.
constexpr PageFile kFiles[] = {
    {"replay.js", "text/javascript; charset=utf-8"},
    {"replay.css", "text/css; charset=utf-8"},
    {"mine.png", "image/png"},
    {"flag.png", "image/png"},
    {"roboto-mono-700.woff2", "font/woff2"},
};

ApiReply resource(const QString& path, const char* contentType) {
    // Reads from the resources built into the program, not from disk. The path is not checked
    // here: callers pass a fixed name or one matched against kFiles.
    QFile file(QStringLiteral(":/site/replay/") + path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(404, QStringLiteral("页面不存在 (no such page)"));
    ApiReply reply;
    reply.body = file.readAll();
    reply.contentType = contentType;
    secure(reply);
    return reply;
}

// The operation mode a change of settings switches to, as the input handler reads it.
int modeOf(const GameAction& a) {
    // Settings without an integer operationMode count as mode 0; the mode before them is not kept.
    if (a.st && a.st->is_object()) {
        const auto it = a.st->find("operationMode");
        if (it != a.st->end() && it->is_number_integer()) return it->get<int>();
    }
    return 0;
}

}  // namespace

ApiReply replayPage(const QString& recordUuid) {
    if (!isEntityUuid(recordUuid)) return malformed();
    // The page is the same for every well-formed identifier; whether the record exists shows only
    // when replayData() is asked.
    return resource(QStringLiteral("index.html"), "text/html; charset=utf-8");
}

ApiReply replayFile(const QString& name) {
    for (const PageFile& f : kFiles)
        if (name == QLatin1String(f.name)) return resource(name, f.contentType);
    return refuse(404, QStringLiteral("页面不存在 (no such page)"));
}

// Plays the actions in order and makes one frame for each. `values` holds the cell values once,
// row by row; a frame lists only the cells whose state changed, as pairs of index and state, so a
// reader must apply the frames in order. Cell (3, 2) has index 2 * kBoardWidth + 3.
Json replayFrames(const MapData& map, const std::vector<GameAction>& actions) {
    RecordReplay replay(map);
    const BoardService& board = replay.board();
    Json values = Json::array();
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x) values.push_back(board.getCellValue(x, y));
    // The states before the first action are the base for the first frame's changes; they are not
    // sent themselves.
    std::array<int, kCells> states{};
    for (int i = 0; i < kCells; ++i) states[std::size_t(i)] = board.getCellState(i % kBoardWidth, i / kBoardWidth);

    Json frames = Json::array();
    std::int64_t elapsedMs = 0;
    int mode = 0;
    for (std::size_t index = 0; index < actions.size(); ++index) {
        const GameAction& a = actions[index];
        // Applied before anything is read, so a frame shows the board, the flags and the game
        // state after its action.
        replay.apply(a);
        if (a.action() == ActionType::changeSettings) mode = modeOf(a);
        elapsedMs += a.t;
        Json changes = Json::array();
        int flags = 0;
        for (int i = 0; i < kCells; ++i) {
            const int state = board.getCellState(i % kBoardWidth, i / kBoardWidth);
            // Flags are counted before unchanged cells are skipped: one set ten frames ago still
            // counts in this one.
            if (state == CellState::Flagged) ++flags;
            if (state == states[std::size_t(i)]) continue;
            states[std::size_t(i)] = state;
            changes.push_back(Json::array({i, state}));
        }
        Json f = Json::object();
        f["x"] = a.x;
        f["y"] = a.y;
        // The wait is held between 0 and the limit, and overMax tells that it was cut. elapsedMs
        // adds the uncut time, so the clock still shows how long the player really took.
        f["waitMs"] = std::min<std::int64_t>(std::max<std::int64_t>(a.t, 0), kReplayMaxWaitMs);
        f["overMax"] = a.t > kReplayMaxWaitMs;
        f["changes"] = std::move(changes);
        // The counters as the game's replay shows them: its first action (the settings the game
        // started with) is not counted.
        f["mines"] = map.mineCount - flags;
        f["actions"] = int(index);
        f["elapsedMs"] = elapsedMs;
        f["mode"] = mode;
        f["gameState"] = replay.gameState();
        frames.push_back(std::move(f));
    }
    Json out = Json::object();
    out["values"] = std::move(values);
    out["frames"] = std::move(frames);
    return out;
}

ApiReply replayData(DataAccess& data, const QString& recordUuid) {
    if (!isEntityUuid(recordUuid)) return malformed();
    const std::optional<ReplayRow> row = data.replayRecord(recordUuid);
    // A game that was not won gets the same answer as one that does not exist.
    if (!row || !row->isWin) return notFound();

    // What is served is what was checked: a record whose actions cannot be read, or whose replay
    // on its map does not end as it claims, is not shown at all.
    UploadRecord g;
    g.uuid = row->record.uuid;
    g.mapUuid = row->record.mapUuid;
    g.startTime = row->record.startTime;
    g.endTime = row->record.endTime;
    // Holds because rows that are not wins were turned away above; checkRecord() then tests the
    // claim against the actions.
    g.isCompleted = g.isWin = true;
    g.durationSeconds = row->record.durationSeconds;
    g.miningMethod = row->record.miningMethod;
    UploadMap m;
    // Taken from the record, so the record and its map name the same identifier in the checks
    // below.
    m.uuid = row->record.mapUuid;
    m.bitmapBase64 = row->bitmap;
    m.mineCount = row->mineCount;
    m.level = row->level;
    m.width = kBoardWidth;
    m.height = kBoardHeight;
    m.firstClickX = row->firstClickX;
    m.firstClickY = row->firstClickY;
    Json actions;
    std::optional<GameRecord> record;
    // Parsing, both checks and the building of the record share one try: an exception from any of
    // them leaves its reason in the log, and the client sees only a 404.
    try {
        actions = Json::parse(row->record.actions.toStdString());
        if (!actions.is_array()) throw std::runtime_error("the actions are not a list");
        for (const Json& a : actions) g.actions.push_back(GameAction::fromJson(a));
        if (const auto reason = checkMap(m)) throw std::runtime_error(reason->toStdString());
        if (const auto reason = checkRecord(g, m)) throw std::runtime_error(reason->toStdString());
        // A missing end time is replaced by the start time here, and a mining method other than 1
        // counts as blind.
        record.emplace(GameRecord::Init{
            .uuid = g.uuid,
            .mapUuid = g.mapUuid,
            .startTime = DateTime::parse(toUtf8(g.startTime)),
            .endTime = DateTime::parse(toUtf8(g.endTime.value_or(g.startTime))),
            .isCompleted = true,
            .isWin = true,
            .duration = std::chrono::seconds(g.durationSeconds),
            .actions = g.actions,
            .miningMethod = g.miningMethod == 1 ? MiningMethod::flag : MiningMethod::blind,
        });
    } catch (const std::exception& e) {
        qWarning("zelvar-server: record %s is not shown: %s", qPrintable(recordUuid), e.what());
        return notFound();
    }

    const MapData map = mapData(m);
    // `record` is set here, since the catch above returns.
    const LevelStatistics s = measureLevel(map, *record);

    Json r = Json::object();
    r["uuid"] = toUtf8(g.uuid);
    r["mapUuid"] = toUtf8(g.mapUuid);
    r["startTime"] = toUtf8(g.startTime);
    // Unlike in the record measured above, a missing end time goes out as an empty text.
    r["endTime"] = toUtf8(g.endTime.value_or(QString()));
    r["durationSeconds"] = g.durationSeconds;
    r["totalActions"] = row->record.totalActions;
    r["miningMethod"] = g.miningMethod;
    r["result"] = "win";
    // The stored actions go out as they were parsed. They can be moved away because the replay
    // below uses the converted ones in g.actions.
    r["actions"] = std::move(actions);
    Json mapJson = Json::object();
    mapJson["uuid"] = toUtf8(m.uuid);
    mapJson["level"] = m.level;
    mapJson["shownLevel"] = displayLevel(m.level);
    mapJson["mineCount"] = m.mineCount;
    mapJson["width"] = kBoardWidth;
    mapJson["height"] = kBoardHeight;
    mapJson["firstClickX"] = m.firstClickX;
    mapJson["firstClickY"] = m.firstClickY;
    mapJson["bitmapBase64"] = toUtf8(m.bitmapBase64);
    Json battlefront = Json::object();
    battlefront["uuid"] = toUtf8(row->battlefront);
    battlefront["name"] = toUtf8(row->name);
    // A missing description is sent as null, so the key is there in every reply; the nickname
    // below is treated alike.
    battlefront["description"] = row->description ? Json(toUtf8(*row->description)) : Json(nullptr);
    Json statistics = Json::object();
    statistics["threeBv"] = s.threeBv;
    statistics["solvedThreeBv"] = s.solvedThreeBv;
    statistics["clicks"] = s.clicks;
    statistics["usefulClicks"] = s.usefulClicks;
    statistics["seconds"] = s.seconds;
    statistics["threeBvPerSecond"] = s.threeBvPerSecond();
    statistics["efficiency"] = s.efficiency();

    Json d = Json::object();
    d["record"] = std::move(r);
    d["map"] = std::move(mapJson);
    d["battlefront"] = std::move(battlefront);
    d["nickname"] = row->nickname ? Json(toUtf8(*row->nickname)) : Json(nullptr);
    d["statistics"] = std::move(statistics);
    d["replay"] = replayFrames(map, g.actions);
    // The same limit that cut waitMs in the frames, so the page can name it where overMax is set.
    d["replay"]["maxWaitMs"] = kReplayMaxWaitMs;
    ApiReply reply = okReply(std::move(d));
    secure(reply);
    return reply;
}

}  // namespace zelvar::server
