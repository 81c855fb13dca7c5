/*
 * Builds maps and winning records in memory, then turns them into the JSON body of an upload.
 * UploadFixture::won drives it: for each level it makes a map, links it to the one before and
 * plays it to a win, and body serialises the result through mapJson and recordJson. A record keeps
 * its actions twice, as a list and as JSON, and only the JSON goes into the body.
 */
#pragma once
// Sound uploads built from scratch: maps whose mines spare the first click and records that win
// them by opening every free cell in reading order, checked against the service's own replay so
// that each record stops on its winning click.
#include <random>

#include "core/game/constants.h"
#include "core/records/map_data.h"
#include "core/util/uuid_generator.h"
#include "upload.h"

namespace zelvar::server::test {

// A given seed and first click repeat the same mine layout, since mt19937's sequence is fixed by
// the standard, but the uuid is new on each call. The level must leave enough cells outside the
// first click's neighbourhood for its mines, or the placing loop does not end.
inline UploadMap makeMap(int level, unsigned seed, int firstX = 7, int firstY = 14) {
    UploadMap m;
    m.uuid = UuidGenerator::generateV4();
    m.level = level;
    m.mineCount = Constants::calculateMineCount(level);
    m.width = kBoardWidth;
    m.height = kBoardHeight;
    m.firstClickX = firstX;
    m.firstClickY = firstY;
    m.createdAt = QStringLiteral("2026-12-01T10:00:00.000");
    m.completedAt = QStringLiteral("2026-12-01T10:05:00.000");
    std::vector<bool> mines(std::size_t(kBoardWidth * kBoardHeight), false);
    std::mt19937 random(seed);
    int placed = 0;
    while (placed < m.mineCount) {
        const int x = int(random() % kBoardWidth), y = int(random() % kBoardHeight);
        // Rejects the clicked cell and its neighbours: for a first click at 7, 14 that is columns
        // 6 to 8 of rows 13 to 15.
        if (std::abs(x - firstX) <= 1 && std::abs(y - firstY) <= 1) continue;
        // A repeated cell is drawn again without counting, so exactly mineCount distinct mines are
        // set.
        if (mines[std::size_t(y * kBoardWidth + x)]) continue;
        mines[std::size_t(y * kBoardWidth + x)] = true;
        ++placed;
    }
    m.bitmapBase64 = MapData::encodeBitmapBase64(mines, kBoardWidth, kBoardHeight);
    return m;
}

inline GameAction action(int s, int x, int y, ActionType type, std::int64_t t = 120) {
    GameAction a;
    a.s = s;
    a.x = x;
    a.y = y;
    a.a = code(type);
    a.t = t;
    if (type == ActionType::changeSettings) a.st = Json::object({{"operationMode", 0}});
    return a;
}

// Rebuilds the array from empty, so it can be called again. Call it after changing g.actions,
// because recordJson sends actionsJson as it stands.
inline void syncActionsJson(UploadRecord& g) {
    g.actionsJson = Json::array();
    for (const GameAction& a : g.actions) g.actionsJson.push_back(a.toJson());
}

// A record that wins `map` with left clicks only (blind play).
inline UploadRecord makeWinningRecord(const UploadMap& map) {
    UploadRecord g;
    g.uuid = UuidGenerator::generateV4();
    g.mapUuid = map.uuid;
    g.startTime = QStringLiteral("2026-12-01T10:00:00.000");
    g.endTime = QStringLiteral("2026-12-01T10:05:00.000");
    g.isCompleted = true;
    g.isWin = true;
    // Matches the five minutes between startTime and endTime.
    g.durationSeconds = 300;
    g.miningMethod = 0;
    g.actions.push_back(action(1, -1, -1, ActionType::changeSettings, 0));
    g.actions.push_back(action(2, map.firstClickX, map.firstClickY, ActionType::leftClick));
    const Grid grid = MapData::gridFromMines(
        MapData::decodeBitmap(QByteArray::fromBase64(map.bitmapBase64.toLatin1()), kBoardWidth, kBoardHeight),
        kBoardWidth, kBoardHeight);
    // Checking before each row ends the outer loop after the inner break, and skips the scan
    // altogether when the first click alone has won.
    for (int y = 0; y < kBoardHeight && replayRecord(g, map).gameState != 2; ++y)
        for (int x = 0; x < kBoardWidth; ++x) {
            if (grid[y][x] == kMineValue) continue;
            // Numbers run on from the two actions above, so the first scanned click is 3. Cells
            // that an earlier click already opened are clicked too.
            g.actions.push_back(action(int(g.actions.size()) + 1, x, y, ActionType::leftClick));
            if (replayRecord(g, map).gameState == 2) break;
        }
    syncActionsJson(g);
    return g;
}

inline Json mapJson(const UploadMap& m) {
    Json j = Json::object();
    j["uuid"] = m.uuid.toStdString();
    j["bitmapBase64"] = m.bitmapBase64.toStdString();
    j["mineCount"] = m.mineCount;
    j["createdAt"] = m.createdAt.toStdString();
    j["level"] = m.level;
    j["width"] = m.width;
    j["height"] = m.height;
    j["firstClickX"] = m.firstClickX;
    j["firstClickY"] = m.firstClickY;
    if (m.previousMapUuid) j["previousMapUuid"] = m.previousMapUuid->toStdString();
    j["completedAt"] = m.completedAt.toStdString();
    j["locked"] = false;
    return j;
}

inline Json recordJson(const UploadRecord& g) {
    Json j = Json::object();
    j["uuid"] = g.uuid.toStdString();
    j["mapUuid"] = g.mapUuid.toStdString();
    j["startTime"] = g.startTime.toStdString();
    if (g.endTime) j["endTime"] = g.endTime->toStdString();
    j["isCompleted"] = g.isCompleted;
    j["isWin"] = g.isWin;
    // Leaves one action out of the count, which in makeWinningRecord's records matches the opening
    // changeSettings: 7 actions give 6.
    j["totalActions"] = g.actions.empty() ? 0 : int(g.actions.size()) - 1;
    j["durationSeconds"] = g.durationSeconds;
    j["actions"] = g.actionsJson;
    j["lastModifiedTime"] = g.endTime ? g.endTime->toStdString() : g.startTime.toStdString();
    j["miningMethod"] = g.miningMethod;
    j["locked"] = false;
    return j;
}

struct UploadFixture {
    QString battlefrontUuid = UuidGenerator::generateV4();
    std::vector<UploadMap> maps;
    std::vector<UploadRecord> records;
    int latestLevel = 0;

    // Levels 0 .. levels-1, each won once; the battlefront stands at `levels`.
    static UploadFixture won(int levels, unsigned seed = 1) {
        UploadFixture f;
        for (int level = 0; level < levels; ++level) {
            // Gives each level its own layout: seed 1 uses 1000, 1001, 1002, and seed 2 starts at
            // 2000.
            f.maps.push_back(makeMap(level, seed * 1000 + unsigned(level)));
            if (level > 0) f.maps.back().previousMapUuid = f.maps[std::size_t(level - 1)].uuid;
            f.records.push_back(makeWinningRecord(f.maps.back()));
        }
        // One past the last map: three levels make maps 0 to 2 and a latestLevel of 3.
        f.latestLevel = levels;
        return f;
    }

    // Reads maps and records afresh on each call, so a test can alter them first; the
    // battlefront's uuid stays the same between calls.
    Json body(const QString& name = QStringLiteral("Front")) const {
        Json b = Json::object();
        b["uuid"] = battlefrontUuid.toStdString();
        b["name"] = name.toStdString();
        b["createdAt"] = "2026-12-01T09:00:00.000";
        b["lastUpdated"] = "2026-12-01T11:00:00.000";
        b["latestLevel"] = latestLevel;
        b["isCompleted"] = false;
        b["locked"] = false;
        b["origin"] = 0;
        b["miningMethod"] = 0;
        b["remoteLatestLevel"] = 0;
        Json j = Json::object();
        j["battlefront"] = b;
        j["maps"] = Json::array();
        for (const auto& m : maps) j["maps"].push_back(mapJson(m));
        j["records"] = Json::array();
        for (const auto& g : records) j["records"].push_back(recordJson(g));
        j["isPartial"] = false;
        return j;
    }
};

}  // namespace zelvar::server::test
