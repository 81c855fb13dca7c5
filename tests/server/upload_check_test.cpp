// The checks every uploaded map and game record passes before it is stored.
#include <gtest/gtest.h>

#include <QSet>
#include <functional>
#include <limits>

#include "core/util/base64.h"
#include "upload_fixture.h"

namespace zelvar::server::test {
namespace {

struct RecordCase {
    const char* name;
    std::function<void(UploadRecord&, const UploadMap&)> change;
    const char* reason;  // empty: the record stays sound
};

class RecordCheck : public ::testing::TestWithParam<RecordCase> {};

// The first mine of the map in reading order.
std::pair<int, int> firstMine(const UploadMap& m) {
    const auto mines = MapData::decodeBitmap(*base64::decode(m.bitmapBase64), kBoardWidth, kBoardHeight);
    for (int i = 0; i < int(mines.size()); ++i)
        if (mines[std::size_t(i)]) return {i % kBoardWidth, i / kBoardWidth};
    return {-1, -1};
}

TEST_P(RecordCheck, ReplayDecides) {
    const UploadMap map = makeMap(3, 42);
    UploadRecord record = makeWinningRecord(map);
    ASSERT_FALSE(checkRecord(record, map)) << "the fixture's record must be sound";
    GetParam().change(record, map);
    syncActionsJson(record);
    const auto reason = checkRecord(record, map);
    if (QLatin1String(GetParam().reason).isEmpty()) {
        EXPECT_FALSE(reason) << reason->toStdString();
        return;
    }
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->startsWith(QStringLiteral("record ") + record.uuid)) << reason->toStdString();
    EXPECT_TRUE(reason->contains(QLatin1String(GetParam().reason))) << reason->toStdString();
    EXPECT_FALSE(reason->contains(QStringLiteral("UUID冲突")));
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordCheck,
    ::testing::Values(
        RecordCase{"Sound", [](UploadRecord&, const UploadMap&) {}, ""},
        RecordCase{"ForgedWinStopsShort", [](UploadRecord& g, const UploadMap&) { g.actions.pop_back(); },
                   "claims a win that its actions do not make"},
        RecordCase{"ClickAfterTheWin",
                   [](UploadRecord& g, const UploadMap&) {
                       g.actions.push_back(action(int(g.actions.size()) + 1, 0, 0, ActionType::leftClick));
                   },
                   "after the game ended"},
        RecordCase{"ClickOnAMineLoses",
                   [](UploadRecord& g, const UploadMap& m) {
                       const auto [x, y] = firstMine(m);
                       g.actions.insert(g.actions.begin() + 2, action(3, x, y, ActionType::leftClick));
                       for (std::size_t i = 3; i < g.actions.size(); ++i) g.actions[i].s = int(i) + 1;
                   },
                   "after the game ended"},
        RecordCase{"FirstClickElsewhere", [](UploadRecord& g, const UploadMap&) { g.actions[1].x = 0; },
                   "first click is not the one the map was made for"},
        RecordCase{"NegativeGap", [](UploadRecord& g, const UploadMap&) { g.actions[5].t = -1; }, "negative time"},
        RecordCase{"SequenceGap", [](UploadRecord& g, const UploadMap&) { g.actions[4].s = 9; }, "out of order"},
        RecordCase{"UnknownActionCode", [](UploadRecord& g, const UploadMap&) { g.actions[3].a = 9; },
                   "unknown action code"},
        RecordCase{"CellOutsideTheBoard", [](UploadRecord& g, const UploadMap&) { g.actions[3].y = 30; },
                   "outside the board"},
        RecordCase{"NegativeDuration", [](UploadRecord& g, const UploadMap&) { g.durationSeconds = -1; },
                   "negative playing time"},
        RecordCase{"EndsBeforeItStarts",
                   [](UploadRecord& g, const UploadMap&) { g.endTime = QStringLiteral("2026-11-30T10:00:00.000"); },
                   "ends before it starts"},
        RecordCase{"WinNotCompleted", [](UploadRecord& g, const UploadMap&) { g.isCompleted = false; },
                   "not completed"},
        RecordCase{"BlindClaimWithAFlag",
                   [](UploadRecord& g, const UploadMap& m) {
                       const auto [x, y] = firstMine(m);
                       g.actions.insert(g.actions.begin() + 2, action(3, x, y, ActionType::rightClick));
                       for (std::size_t i = 3; i < g.actions.size(); ++i) g.actions[i].s = int(i) + 1;
                   },
                   "claims blind play"},
        RecordCase{"FlagPlayClaimedAsFlag",
                   [](UploadRecord& g, const UploadMap& m) {
                       const auto [x, y] = firstMine(m);
                       g.actions.insert(g.actions.begin() + 2, action(3, x, y, ActionType::rightClick));
                       for (std::size_t i = 3; i < g.actions.size(); ++i) g.actions[i].s = int(i) + 1;
                       g.miningMethod = 1;
                   },
                   ""},
        RecordCase{"FlagModeTurnsClicksIntoFlags",
                   [](UploadRecord& g, const UploadMap&) {
                       g.actions[0].st = Json::object({{"operationMode", 1}});
                       g.miningMethod = 1;
                   },
                   "claims a win that its actions do not make"},
        RecordCase{"OperationModeOutOfRange",
                   [](UploadRecord& g, const UploadMap&) {
                       g.actions[0].st = Json::object({{"operationMode", 3}});
                   },
                   "operation mode"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordCheck, ChordOpensWithMatchingFlagsAndLosesOnAWrongOne) {
    // One mine in the corner: the first click's flood opens every free cell.
    std::vector<bool> mines(std::size_t(kBoardWidth * kBoardHeight), false);
    mines[0] = true;
    UploadMap m = makeMap(0, 1);
    m.bitmapBase64 = MapData::encodeBitmapBase64(mines, kBoardWidth, kBoardHeight);
    m.firstClickX = 8;
    m.firstClickY = 15;
    UploadRecord g = makeWinningRecord(m);
    g.actions.resize(1);
    g.actions.push_back(action(2, 8, 15, ActionType::leftClick));
    EXPECT_EQ(replayRecord(g, m).gameState, 2);

    // Mines at (0,0) and (2,0): the flood leaves (1,0) closed and (1,1) shows 2. Flags on
    // (0,0) and (1,0) (a wrong one) and a chord on (1,1) open (2,0), a mine.
    std::vector<bool> two(std::size_t(kBoardWidth * kBoardHeight), false);
    two[0] = two[2] = true;
    m.bitmapBase64 = MapData::encodeBitmapBase64(two, kBoardWidth, kBoardHeight);
    g.actions.resize(2);
    for (auto [x, y, type] : {std::tuple{0, 0, ActionType::rightClick}, std::tuple{1, 0, ActionType::rightClick},
                              std::tuple{1, 1, ActionType::leftClick}})
        g.actions.push_back(action(int(g.actions.size()) + 1, x, y, type));
    EXPECT_EQ(replayRecord(g, m).gameState, 3);
    // With the right flags the chord opens (1,0) and the game is won.
    g.actions[3].x = 2;
    EXPECT_EQ(replayRecord(g, m).gameState, 2);
}

struct MapCase {
    const char* name;
    std::function<void(UploadMap&)> change;
    const char* reason;
};

class MapCheck : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapCheck, LayoutFitsItsLevel) {
    UploadMap map = makeMap(9, 5);
    GetParam().change(map);
    const auto reason = checkMap(map);
    if (QLatin1String(GetParam().reason).isEmpty()) {
        EXPECT_FALSE(reason) << reason->toStdString();
        return;
    }
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->startsWith(QStringLiteral("map ") + map.uuid));
    EXPECT_TRUE(reason->contains(QLatin1String(GetParam().reason))) << reason->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Maps, MapCheck,
    ::testing::Values(MapCase{"Sound", [](UploadMap&) {}, ""},
                      MapCase{"MineCountOfAnotherLevel", [](UploadMap& m) { m.level = 8; }, "has 108 mines, not 109"},
                      MapCase{"BitmapHoldsFewerMines",
                              [](UploadMap& m) {
                                  auto mines = MapData::decodeBitmap(*base64::decode(m.bitmapBase64), 16, 30);
                                  for (std::size_t i = 0; i < mines.size(); ++i)
                                      if (mines[i]) {
                                          mines[i] = false;
                                          break;
                                      }
                                  m.bitmapBase64 = MapData::encodeBitmapBase64(mines, 16, 30);
                              },
                              "holds 108 mines"},
                      MapCase{"MineBesideTheFirstClick",
                              [](UploadMap& m) {
                                  auto mines = MapData::decodeBitmap(*base64::decode(m.bitmapBase64), 16, 30);
                                  for (std::size_t i = 0; i < mines.size(); ++i)
                                      if (mines[i]) {
                                          mines[i] = false;
                                          break;
                                      }
                                  mines[std::size_t(15 * 16 + 8)] = true;  // (8,15), beside (7,14)
                                  m.bitmapBase64 = MapData::encodeBitmapBase64(mines, 16, 30);
                              },
                              "beside the first click"},
                      MapCase{"NarrowBoard", [](UploadMap& m) { m.width = 15; }, "not 16 by 30"},
                      MapCase{"NotBase64", [](UploadMap& m) { m.bitmapBase64 = QStringLiteral("!!!"); }, "60 bytes"},
                      MapCase{"ShortBitmap", [](UploadMap& m) { m.bitmapBase64 = QStringLiteral("AAAA"); }, "60 bytes"},
                      MapCase{"FirstClickOffTheBoard", [](UploadMap& m) { m.firstClickX = 16; }, "outside the board"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MineSchedule, LevelsOfTheCampaign) {
    for (auto [level, mines] : {std::pair{-15, 15}, {-1, 99}, {0, 81}, {3, 96}, {9, 109}, {20, 120}}) {
        UploadMap m = makeMap(level, 3);
        EXPECT_FALSE(checkMap(m)) << level;
        EXPECT_EQ(m.mineCount, mines);
    }
}


// The body's text is read with the actions straight into the records when they are in the
// game's form, and as a whole document otherwise: either way the upload read is the one the
// document gives, down to the stored text of the actions and the message of a fault.
struct TextCase {
    const char* name;
    std::function<void(Json& body)> change;
    bool direct;  // the actions are in the game's form
};

class UploadText : public ::testing::TestWithParam<TextCase> {};

Json readBack(const std::function<Upload()>& read) {
    try {
        const Upload u = read();
        Json out = Json::object({{"battlefront", u.battlefront.uuid.toStdString()}, {"maps", u.maps.size()}});
        for (const UploadRecord& g : u.records) {
            Json actions = Json::array();
            for (const GameAction& a : g.actions) actions.push_back(a.toJson());
            out["records"].push_back({{"uuid", g.uuid.toStdString()},
                                      {"actions", actions},
                                      {"stored", g.actionsText()}});
        }
        return out;
    } catch (const BadRequest& e) {
        return Json::object({{"refused", e.message.toStdString()}});
    }
}

TEST_P(UploadText, ReadsAsTheDocumentDoes) {
    Json body = UploadFixture::won(2).body();
    GetParam().change(body);
    const std::string text = body.dump();
    const Json viaDocument = readBack([&] { return parseUpload(Json::parse(text)); });
    const Json viaText = readBack([&] { return parseUploadText(text.data(), text.data() + text.size()); });
    EXPECT_EQ(viaText, viaDocument);
    if (GetParam().direct) {
        const Upload u = parseUploadText(text.data(), text.data() + text.size());
        for (const UploadRecord& g : u.records) EXPECT_TRUE(g.actionsJson.is_null()) << "read as a document";
    }
}

Json& action(Json& body, int record, int index) {
    return body["records"][std::size_t(record)]["actions"][std::size_t(index)];
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UploadText,
    ::testing::Values(
        TextCase{"GameForm", [](Json&) {}, true},
        TextCase{"NestedSettings",
                 [](Json& b) {
                     action(b, 0, 0)["st"] = Json::object(
                         {{"operationMode", 1}, {"list", Json::array({1, Json::object({{"a", nullptr}})})}});
                 },
                 true},
        TextCase{"SettingsWithObjects",
                 [](Json& b) {
                     action(b, 1, 0)["st"] = Json::object(
                         {{"operationMode", 0}, {"inner", Json::object({{"o", Json::object({{"p", "q"}})}})}});
                 },
                 true},
        TextCase{"KeysInAnotherOrder",
                 [](Json& b) {
                     Json& a = action(b, 1, 1);
                     Json moved = Json::object({{"t", a["t"]}});
                     for (const char* k : {"s", "x", "y", "a"}) moved[k] = a[k];
                     a = moved;
                 },
                 false},
        TextCase{"SettingsNull", [](Json& b) { action(b, 0, 1)["st"] = nullptr; }, false},
        TextCase{"TimeAsFraction", [](Json& b) { action(b, 0, 1)["t"] = 1.5; }, false},
        TextCase{"CoordinateBeyondInt", [](Json& b) { action(b, 0, 1)["x"] = 1LL << 40; }, false},
        TextCase{"TimeBeyondInt64", [](Json& b) { action(b, 0, 1)["t"] = (1ULL << 63) + 1; }, false},
        TextCase{"CoordinateAsText", [](Json& b) { action(b, 0, 1)["x"] = "3"; }, false},
        TextCase{"ExtraKey", [](Json& b) { action(b, 1, 0)["z"] = 1; }, false},
        TextCase{"MissingTime", [](Json& b) { action(b, 1, 0).erase("t"); }, false},
        TextCase{"ActionNotAnObject", [](Json& b) { b["records"][0]["actions"].push_back(7); }, false},
        TextCase{"ActionsNotAnArray", [](Json& b) { b["records"][0]["actions"] = "none"; }, false},
        TextCase{"NoActions", [](Json& b) { b["records"][1].erase("actions"); }, false},
        TextCase{"RecordNotAnObject", [](Json& b) { b["records"].push_back(5); }, false},
        TextCase{"RecordsNotAnArray", [](Json& b) { b["records"] = Json::object(); }, false},
        TextCase{"ActionsArrayElsewhere",
                 [](Json& b) { b["battlefront"]["actions"] = Json::array({Json::object({{"s", "x"}})}); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts no document can give: keys given twice (the last one counts, as in the document),
// escaped keys, and nesting past the limit inside the actions.
TEST(UploadText, KeysGivenTwiceAndEscapedReadAsTheDocumentDoes) {
    const std::string plain = UploadFixture::won(2).body().dump();
    auto replaceFirst = [](std::string text, const std::string& what, const std::string& with) {
        const std::size_t at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return text.replace(at, what.size(), with);
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"ActionsTwice", replaceFirst(plain, "\"actions\":[", "\"actions\":[],\"actions\":[")},
        {"ActionsTwiceFirstKept", replaceFirst(plain, "\"actions\":[", "\"actions\":[{\"s\":1}],\"actions\":[")},
        {"RecordsTwice", plain.substr(0, plain.size() - 1) + ",\"records\":[]}"},
        {"RecordsTwiceSecondRead", replaceFirst(plain, "\"records\":", "\"records\":[],\"records\":")},
        {"KeyInAnActionTwice", replaceFirst(plain, "{\"s\":1,", "{\"s\":1,\"s\":1,")},
        {"EscapedKeys", replaceFirst(replaceFirst(plain, "{\"s\":1,", "{\"\\u0073\":1,"), "\"actions\"",
                                     "\"act\\u0069ons\"")},
        {"Spaces", replaceFirst(plain, "{\"s\":1,\"x\"", " { \"s\" : 1 ,\n\t\"x\" ")},
    };
    for (const auto& c : cases) {
        const Json viaDocument = readBack([&] { return parseUpload(Json::parse(c.text)); });
        const Json viaText = readBack([&] { return parseUploadText(c.text.data(), c.text.data() + c.text.size()); });
        EXPECT_EQ(viaText, viaDocument) << c.name;
    }
}

TEST(UploadText, NestingPastTheLimitIsRefusedWhereverItIs) {
    Json deep = Json::array();
    for (int i = 0; i < 40; ++i) deep = Json::array({deep});
    Json inSettings = UploadFixture::won(1).body();
    inSettings["records"][0]["actions"][0]["st"] = Json::object({{"deep", deep}});
    Json inName = UploadFixture::won(1).body();
    inName["battlefront"]["extra"] = deep;
    for (const Json& body : {inSettings, inName}) {
        const std::string text = body.dump();
        try {
            (void)parseUploadText(text.data(), text.data() + text.size());
            ADD_FAILURE() << "read";
        } catch (const BadRequest& e) {
            EXPECT_EQ(e.message, tooDeep(UploadLimits{}.maxDepth));
        }
    }
    // Within the limit, the same settings are read.
    Json shallow = UploadFixture::won(1).body();
    shallow["records"][0]["actions"][0]["st"] = Json::object({{"deep", Json::array({Json::array()})}});
    const std::string text = shallow.dump();
    EXPECT_EQ(parseUploadText(text.data(), text.data() + text.size()).records[0].actions[0].st,
              shallow["records"][0]["actions"][0]["st"]);
}

TEST(UploadText, ABodyThatIsNotJsonIsRefused) {
    for (const std::string& text : {std::string("{\"battlefront\": "), std::string("[1, 2"), std::string("{}x")}) {
        try {
            (void)parseUploadText(text.data(), text.data() + text.size());
            ADD_FAILURE() << text;
        } catch (const BadRequest& e) {
            EXPECT_EQ(e.message, QStringLiteral("请求格式错误: the body is not JSON")) << text;
        }
    }
}

// The digest's form stays as it is from one version of the service to the next: any change
// replays every stored record at its next upload. (What it covers changes with
// kRecordCheckVersion.)
TEST(RecordCheckDigest, KeepsItsForm) {
    UploadMap map = makeMap(2, 7);
    map.uuid = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
    UploadRecord record = makeWinningRecord(map);
    record.uuid = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000002");
    record.mapUuid = map.uuid;
    ASSERT_TRUE(record.actions.front().st);
    EXPECT_EQ(recordCheckDigest(record, map).toStdString(),
              "900712c9e467ffc39eb3989eda2c9a653b05408f5df0ab24d665a3ab77d41b19");
}

// Any change of an action changes the digest, however little the number moves or however many
// bytes it takes: a record changed after its check is replayed again.
TEST(RecordCheckDigest, TellsEveryActionApart) {
    const UploadMap map = makeMap(2, 7);
    const UploadRecord record = makeWinningRecord(map);
    const QString original = recordCheckDigest(record, map);
    QSet<QString> seen{original};
    const std::int64_t values[] = {-1, 0, 1, 63, 64, 127, 128, 255, 256, 16383, 16384, std::numeric_limits<int>::max(),
                                   std::numeric_limits<int>::min()};
    for (int field = 0; field < 5; ++field)
        for (const std::int64_t v : values) {
            UploadRecord changed = record;
            GameAction& a = changed.actions[1];
            int* const ints[] = {&a.s, &a.x, &a.y, &a.a};
            if (field < 4 && *ints[field] == v) continue;
            if (field == 4 && a.t == v) continue;
            if (field < 4) *ints[field] = int(v);
            else a.t = v;
            const QString digest = recordCheckDigest(changed, map);
            EXPECT_FALSE(seen.contains(digest)) << "field " << field << " = " << v;
            seen.insert(digest);
        }
    // An action's values moved to its neighbour, and a settings snapshot added or dropped.
    UploadRecord shifted = record;
    ASSERT_NE(shifted.actions[1].x, shifted.actions[1].y);
    std::swap(shifted.actions[1].x, shifted.actions[1].y);
    UploadRecord withSettings = record;
    withSettings.actions[1].st = Json::object({{"operationMode", 1}});
    UploadRecord withoutSettings = record;
    withoutSettings.actions[0].st.reset();
    for (const UploadRecord* changed : {&shifted, &withSettings, &withoutSettings})
        EXPECT_NE(recordCheckDigest(*changed, map), original);
}

}  // namespace
}  // namespace zelvar::server::test
