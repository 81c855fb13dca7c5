// The replay page's endpoints: an uploaded record with its map, the names beside it and the
// board after each action (checked against an independent replay with the engine), identifiers
// refused before any query, a record that no longer passes its check never served, the
// security headers on every reply of the page, and the rate limit.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <set>

#include "api_fixture.h"
#include "core/game/board_value.h"
#include "engine/contracts/board_service.h"
#include "engine/game_statistics.h"
#include "engine/record_replay.h"
#include "replay_view.h"
#include "upload_fixture.h"

namespace zelvar::server::test {
namespace {

const QString kDevice = QStringLiteral("replay-device-0001");


// A won record that also switches to flag mode, flags a mine, switches back and waits 25 s
// before one of its clicks: every counter of the page moves.
UploadRecord flaggingRecord(const UploadMap& map) {
    UploadRecord won = makeWinningRecord(map);
    const Grid grid = mapData(map).grid();
    int mineX = -1, mineY = -1;
    for (int y = 0; y < kBoardHeight && mineX < 0; ++y)
        for (int x = 0; x < kBoardWidth && mineX < 0; ++x)
            if (grid[std::size_t(y)][std::size_t(x)] == kMineValue) mineX = x, mineY = y;
    std::vector<GameAction> actions(won.actions.begin(), won.actions.begin() + 2);
    GameAction toFlag = action(0, -1, -1, ActionType::changeSettings, 800);
    toFlag.st = Json::object({{"operationMode", 1}});
    actions.push_back(toFlag);
    actions.push_back(action(0, mineX, mineY, ActionType::leftClick, 25000));
    actions.push_back(action(0, -1, -1, ActionType::changeSettings, 300));
    actions.insert(actions.end(), won.actions.begin() + 2, won.actions.end());
    for (std::size_t i = 0; i < actions.size(); ++i) actions[i].s = int(i) + 1;
    won.actions = actions;
    won.miningMethod = 1;
    syncActionsJson(won);
    return won;
}

class ReplayPageTest : public ApiTest {
protected:
    // Uploads one battlefront of `levels` won levels under `name`; the first record flags.
    UploadFixture upload(const QString& name, int levels = 2) {
        if (token.isEmpty()) token = registerDevice(kDevice);
        UploadFixture f = UploadFixture::won(levels, 7);
        f.records[0] = flaggingRecord(f.maps[0]);
        const ApiReply stored = callJson("POST", QStringLiteral("/battlefront"), f.body(name), token);
        EXPECT_EQ(stored.status, 200) << stored.body.toStdString();
        return f;
    }
    QString token;
};

std::set<std::string> keys(const Json& object) {
    std::set<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key());
    return out;
}

QByteArray header(const ApiReply& reply, const char* name) {
    for (const auto& [key, value] : reply.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

TEST_F(ReplayPageTest, ARecordComesWithItsMapNamesStatisticsAndTheEnginesBoardAfterEachAction) {
    const UploadFixture f = upload(QStringLiteral("<img src=x onerror=alert(1)>"));
    ASSERT_EQ(callJson("PATCH", QStringLiteral("/device/nickname"), Json{{"nickname", "Sapper \"Z\""}}, token).status,
              200);
    const UploadRecord& g = f.records[0];
    const UploadMap& m = f.maps[0];

    const ApiReply reply = call("GET", QStringLiteral("/replay/%1/data").arg(g.uuid));  // no token
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.contentType, "application/json");
    const Json d = json(reply)["data"];
    // The record and its map, and of the device nothing but its nickname.
    EXPECT_EQ(keys(d), (std::set<std::string>{"record", "map", "battlefront", "nickname", "statistics", "replay"}));
    const QByteArray device = kDevice.toLatin1();
    for (const QByteArray& hidden : {QByteArray("deviceUuid"), QByteArray("platform"), QByteArray("locale"), device})
        EXPECT_FALSE(reply.body.contains(hidden)) << hidden.toStdString();
    EXPECT_EQ(d["record"]["uuid"], g.uuid.toStdString());
    EXPECT_EQ(d["record"]["mapUuid"], m.uuid.toStdString());
    EXPECT_EQ(d["record"]["actions"], g.actionsJson);
    EXPECT_EQ(d["record"]["result"], "win");
    EXPECT_EQ(d["map"]["uuid"], m.uuid.toStdString());
    EXPECT_EQ(d["map"]["bitmapBase64"], m.bitmapBase64.toStdString());
    EXPECT_EQ(d["map"]["mineCount"], m.mineCount);
    EXPECT_EQ(d["map"]["shownLevel"], 1);
    EXPECT_EQ(d["battlefront"]["name"], "<img src=x onerror=alert(1)>");  // as given; the page shows it as text
    EXPECT_EQ(d["nickname"], "Sapper \"Z\"");

    // The statistics are the engine's measure of the record, as `zelvar-tool stats` gives them.
    GameRecord record(GameRecord::Init{.uuid = g.uuid,
                                       .mapUuid = g.mapUuid,
                                       .startTime = DateTime::parse(g.startTime),
                                       .endTime = DateTime::parse(*g.endTime),
                                       .isCompleted = true,
                                       .isWin = true,
                                       .duration = std::chrono::seconds(g.durationSeconds),
                                       .actions = g.actions,
                                       .miningMethod = MiningMethod::flag});
    const LevelStatistics s = measureLevel(mapData(m), record);
    EXPECT_EQ(d["statistics"]["threeBv"], s.threeBv);
    EXPECT_EQ(d["statistics"]["clicks"], s.clicks);
    EXPECT_EQ(d["statistics"]["usefulClicks"], s.usefulClicks);
    EXPECT_DOUBLE_EQ(d["statistics"]["efficiency"].get<double>(), s.efficiency());
    EXPECT_DOUBLE_EQ(d["statistics"]["threeBvPerSecond"].get<double>(), s.threeBvPerSecond());

    // Applying each frame's changes gives, after every action, the board the engine's replay has.
    const Json& replay = d["replay"];
    const Json& frames = replay["frames"];
    ASSERT_EQ(frames.size(), g.actions.size());
    RecordReplay engine(mapData(m));
    for (int i = 0; i < kBoardWidth * kBoardHeight; ++i)
        ASSERT_EQ(replay["values"][std::size_t(i)], engine.board().getCellValue(i % kBoardWidth, i / kBoardWidth));
    std::vector<int> page(std::size_t(kBoardWidth * kBoardHeight), CellState::Hidden);
    std::int64_t elapsed = 0;
    for (std::size_t k = 0; k < g.actions.size(); ++k) {
        engine.apply(g.actions[k]);
        elapsed += g.actions[k].t;
        const Json& frame = frames[k];
        for (const Json& change : frame["changes"]) page[change[0].get<std::size_t>()] = change[1].get<int>();
        int flags = 0;
        for (int i = 0; i < kBoardWidth * kBoardHeight; ++i) {
            const int state = engine.board().getCellState(i % kBoardWidth, i / kBoardWidth);
            ASSERT_EQ(page[std::size_t(i)], state) << "cell " << i << " after action " << k + 1;
            flags += state == CellState::Flagged;
        }
        EXPECT_EQ(frame["mines"], m.mineCount - flags);
        EXPECT_EQ(frame["actions"], int(k));  // the first action, the starting settings, is not counted
        EXPECT_EQ(frame["elapsedMs"], elapsed);
        EXPECT_EQ(frame["gameState"], engine.gameState());
        EXPECT_EQ(frame["x"], g.actions[k].x);
        EXPECT_EQ(frame["y"], g.actions[k].y);
    }
    // The flag placed in flag mode, the mode's switches and the capped 25-second gap.
    EXPECT_EQ(frames[2]["mode"], 1);
    EXPECT_EQ(frames[3]["mines"], m.mineCount - 1);
    EXPECT_EQ(frames[3]["waitMs"], kReplayMaxWaitMs);
    EXPECT_EQ(frames[3]["overMax"], true);
    EXPECT_EQ(frames[4]["mode"], 0);
    EXPECT_EQ(frames[5]["waitMs"], 120);
    EXPECT_EQ(frames[5]["overMax"], false);
    EXPECT_EQ(frames.back()["gameState"], 2);
    EXPECT_EQ(replay["maxWaitMs"], kReplayMaxWaitMs);

    // The other level's record is served as well.
    EXPECT_EQ(call("GET", QStringLiteral("/replay/%1/data").arg(f.records[1].uuid)).status, 200);
}

TEST_F(ReplayPageTest, IdentifiersAreCheckedBeforeAnyQuery) {
    const UploadFixture f = upload(QStringLiteral("Front"));
    const QString record = f.records[0].uuid;
    struct Case {
        QString id;
        int page, data;
    };
    const Case cases[] = {
        {record, 200, 200},
        {record.toUpper(), 200, 404},                                        // identifiers are compared as stored
        {QStringLiteral("00000000-0000-4000-8000-000000000000"), 200, 404},  // well formed, unknown
        {f.battlefrontUuid, 200, 404},                                       // a battlefront is no record
        {f.maps[0].uuid, 200, 404},                                          // nor is a map
        {QStringLiteral("not-a-record"), 400, 400},
        {QStringLiteral("1234567"), 400, 400},      // too short
        {QString(65, QLatin1Char('a')), 400, 400},  // too long
        {record + QStringLiteral("'--"), 400, 400},
        {QStringLiteral("%2e%2e"), 400, 400},
        {QStringLiteral("data"), 400, 400},
    };
    for (const Case& c : cases) {
        const ApiReply page = call("GET", QStringLiteral("/replay/") + c.id);
        EXPECT_EQ(page.status, c.page) << c.id.toStdString();
        const ApiReply data = call("GET", QStringLiteral("/replay/%1/data").arg(c.id));
        EXPECT_EQ(data.status, c.data) << c.id.toStdString();
        if (c.data != 200) {
            EXPECT_FALSE(message(data).isEmpty());
        }
    }
    // Only reading: no other method, and nothing changed.
    const std::string before = snapshot();
    EXPECT_EQ(call("POST", QStringLiteral("/replay/%1/data").arg(record)).status, 405);
    EXPECT_EQ(call("DELETE", QStringLiteral("/replay/") + record).status, 405);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ReplayPageTest, ARecordThatNoLongerPassesItsCheckIsNeverServed) {
    const UploadFixture f = upload(QStringLiteral("Front"), 4);
    const QString cut = f.records[0].uuid, lost = f.records[1].uuid, moved = f.records[2].uuid,
                  torn = f.records[3].uuid;
    for (const UploadRecord& g : f.records)
        ASSERT_EQ(call("GET", QStringLiteral("/replay/%1/data").arg(g.uuid)).status, 200);
    // Its actions cut before the win; a loss; its map's mines moved under its clicks; its actions
    // no longer JSON.
    Json actions = f.records[0].actionsJson;
    actions.erase(actions.end() - 1);
    db->run(QStringLiteral("UPDATE records SET actions = ? WHERE uuid = ?"),
            {QString::fromStdString(actions.dump()), cut});
    db->run(QStringLiteral("UPDATE records SET is_win = 0 WHERE uuid = ?"), {lost});
    const UploadMap other = makeMap(2, 4242);
    db->run(QStringLiteral("UPDATE maps SET bitmap = ? WHERE uuid = ?"), {other.bitmapBase64, f.maps[2].uuid});
    db->run(QStringLiteral("UPDATE records SET actions = ? WHERE uuid = ?"), {QStringLiteral("[{\"s\":"), torn});
    for (const QString& uuid : {cut, lost, moved, torn}) {
        const ApiReply reply = call("GET", QStringLiteral("/replay/%1/data").arg(uuid));
        EXPECT_EQ(reply.status, 404) << uuid.toStdString();
        EXPECT_FALSE(reply.body.contains("actions")) << uuid.toStdString();
    }
}

TEST_F(ReplayPageTest, EveryReplyOfThePageCarriesItsPolicyAndType) {
    const UploadFixture f = upload(QStringLiteral("Front"));
    const QString record = f.records[0].uuid;
    struct Case {
        QString path;
        int status;
        const char* type;
    };
    std::vector<Case> cases = {
        {QStringLiteral("/replay/") + record, 200, "text/html; charset=utf-8"},
        {QStringLiteral("/replay/%1/data").arg(record), 200, "application/json"},
        {QStringLiteral("/replay/files/replay.js"), 200, "text/javascript; charset=utf-8"},
        {QStringLiteral("/replay/files/replay.css"), 200, "text/css; charset=utf-8"},
        {QStringLiteral("/replay/files/mine.png"), 200, "image/png"},
        {QStringLiteral("/replay/files/flag.png"), 200, "image/png"},
        {QStringLiteral("/replay/files/index.html"), 404, "application/json"},
        {QStringLiteral("/replay/files/..%2Fsite%2Fen%2Frules.html"), 404, "application/json"},
        {QStringLiteral("/replay/nope"), 400, "application/json"},
        {QStringLiteral("/replay/00000000-0000-4000-8000-000000000000/data"), 404, "application/json"},
    };
    if (QFile::exists(QStringLiteral(":/site/replay/roboto-mono-700.woff2")))
        cases.push_back({QStringLiteral("/replay/files/roboto-mono-700.woff2"), 200, "font/woff2"});
    for (const Case& c : cases) {
        const ApiReply reply = call("GET", c.path);
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.contentType, c.type);
        const QByteArray policy = header(reply, "Content-Security-Policy");
        EXPECT_TRUE(policy.startsWith("default-src 'self';")) << policy.toStdString();
        EXPECT_FALSE(policy.contains("unsafe")) << policy.toStdString();
        EXPECT_TRUE(policy.contains("frame-ancestors 'none'"));
        EXPECT_EQ(header(reply, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(header(reply, "Referrer-Policy"), "no-referrer");
        if (c.status == 200) {
            EXPECT_GT(reply.body.size(), 0);
        }
    }
    // The policy leaves no room for inline code: the page has none, and names its files on this
    // origin only.
    const QByteArray html = call("GET", QStringLiteral("/replay/") + record).body;
    EXPECT_FALSE(html.contains("style=")) << "an inline style";
    EXPECT_FALSE(html.contains("<style")) << "an inline style sheet";
    EXPECT_FALSE(QString::fromUtf8(html).contains(QRegularExpression(QStringLiteral("\\son[a-z]+\\s*="))))
        << "an inline event handler";
    EXPECT_FALSE(html.contains("http:") || html.contains("https:") || html.contains("//cdn"));
    for (qsizetype at = html.indexOf("<script"); at >= 0; at = html.indexOf("<script", at + 1))
        EXPECT_TRUE(html.mid(at, 60).contains("src=\"/replay/files/")) << "an inline script";
    // The script writes player texts as text only.
    const QByteArray script = call("GET", QStringLiteral("/replay/files/replay.js")).body;
    for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("})
        EXPECT_FALSE(script.contains(sink)) << sink;
}

class ReplayPageLimitTest : public ReplayPageTest {
    void configure(ServerSettings& s) override { s.ratePerAddress = 120; }  // bursts of 12
};

TEST_F(ReplayPageLimitTest, ThePageAndItsDataCountAgainstTheAddressLimit) {
    const UploadFixture f = upload(QStringLiteral("Front"));
    int limited = 0;
    ApiReply last;
    for (int i = 0; i < 30; ++i) {
        last = call("GET",
                    (i % 2 ? QStringLiteral("/replay/%1/data") : QStringLiteral("/replay/%1")).arg(f.records[0].uuid),
                    {}, {}, QStringLiteral("10.1.1.1"));
        if (last.status == 429) ++limited;
    }
    EXPECT_GE(limited, 10);
    EXPECT_EQ(last.status, 429);
    EXPECT_FALSE(header(last, "Retry-After").isEmpty());
}

}  // namespace
}  // namespace zelvar::server::test
