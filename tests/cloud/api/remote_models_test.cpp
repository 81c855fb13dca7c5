// Reading the web service's models: what is strict (the whole reply fails), what is lenient
// (bad elements skipped with a debug line), and how conflicts are read from a message.
#include <gtest/gtest.h>

#include "core/util/errors.h"
#include "cloud/api/exceptions/uuid_conflict_exception.h"
#include "cloud/api/models/battlefront_sync_info.h"
#include "cloud/api/models/level_top.h"
#include "cloud/api/models/remote_battlefront_data.h"
#include "cloud/api/models/remote_battlefront_detail.h"
#include "cloud/api/models/version_info.h"
#include "support/async_test.h"

using namespace zelvar;
using namespace zelvar::test;

namespace {

Json parse(const char* text) { return Json::parse(text); }

const char* kDevice = R"({"isMe":true,"platform":"linux","locale":"zh_CN"})";

// Builds a map entry with the fields `MapBrief::fromJson` needs and an empty record list that a
// test can replace. The level is stored inside the object as well as in the key the caller files
// it under, so a caller has to keep the two equal itself.
Json mapBrief(int level, const char* uuid) {
    Json m = parse(R"({"mineCount":81,"width":16,"height":30,"completedAt":"2025-03-01T10:00:00.000","gameRecordBriefs":[]})");
    m["uuid"] = uuid;
    m["level"] = level;
    return m;
}

// Wraps a `mapBriefs` value in an otherwise complete detail reply. The parameter is plain Json
// because callers also pass an array or null to reach the lenient branches. `deviceBrief` and
// `lastSyncAt` are left out, so they count as absent unless a test adds them.
Json detailWith(Json mapBriefs) {
    Json d = parse(R"({"uuid":"b","name":"N","createdAt":"2025-01-01T00:00:00.000","lastUpdated":"2025-01-02T00:00:00.000",
                       "latestLevel":10})");
    d["mapBriefs"] = std::move(mapBriefs);
    return d;
}

TEST(RemoteModels, LeaderboardRowsDecodeTheMiningMethodAndNeedTheirRequiredKeys) {
    struct Case {
        const char* miningMethod;  // nullptr: key absent
        BattlefrontMiningMethod expected;
    } cases[] = {{nullptr, BattlefrontMiningMethod::allBlind},
                 {"0", BattlefrontMiningMethod::allBlind},
                 {"1", BattlefrontMiningMethod::hasBlind},
                 {"2", BattlefrontMiningMethod::allFlag},
                 {"7", BattlefrontMiningMethod::allBlind},
                 {"null", BattlefrontMiningMethod::allBlind}};
    for (const auto& c : cases) {
        // There is no `createdAt` here, so the table also shows that a row decodes without it.
        Json row = parse(R"({"uuid":"u","name":"n","latestLevel":3})");
        row["deviceBrief"] = parse(kDevice);
        // Parsing the text gives the number 0 for "0" and a JSON null for "null"; assigning it
        // directly would store strings and test something else. A null pointer leaves the key out.
        if (c.miningMethod) row["miningMethod"] = Json::parse(c.miningMethod);
        // The values 0, 1 and 2 select a method. The out-of-range 7 does not fail the row but
        // falls back to `allBlind`, as do null and an absent key.
        EXPECT_EQ(RemoteBattlefront::fromJson(row).miningMethod, c.expected) << (c.miningMethod ? c.miningMethod : "absent");
    }
    // A complete row that each check below copies and damages in one place, so a throw can only
    // come from that one change. The same row is decoded successfully further down.
    Json good = parse(R"({"uuid":"u","name":"n","latestLevel":3,"createdAt":"2025-01-01T00:00:00.000"})");
    good["deviceBrief"] = parse(kDevice);
    for (const char* key : {"uuid", "name", "latestLevel", "deviceBrief"}) {
        Json bad = good;
        bad.erase(key);
        EXPECT_THROW(RemoteBattlefront::fromJson(bad), TypeError) << key;
    }
    // An optional key is still checked when present: `createdAt` may be missing, but a value that
    // is not a date fails the row.
    Json badDate = good;
    badDate["createdAt"] = "yesterday";
    EXPECT_THROW(RemoteBattlefront::fromJson(badDate), TypeError);
    // An error inside the nested device object is not softened on the way out; it fails the whole
    // row.
    Json badDevice = good;
    badDevice["deviceBrief"]["isMe"] = "yes";
    EXPECT_THROW(RemoteBattlefront::fromJson(badDevice), TypeError);

    // The text form has no mining method but says whether the player takes part.
    Battlefront local;
    // The local battlefront's level 5 differs from the row's `latestLevel` of 3, so `userMaxLevel`
    // below shows which of the two it was taken from. With a replay attached, `isParticipated`
    // comes out false even though a local battlefront is present.
    local.latestLevel = 5;
    local.origin = BattlefrontOrigin::replay;
    const RemoteBattlefront ranked = RemoteBattlefront::fromJson(good).copyWith({.rank = 4, .localBattlefront = local});
    const Json out = ranked.toJson();
    EXPECT_FALSE(out.contains("miningMethod"));
    EXPECT_EQ(out["rank"], 4);
    EXPECT_EQ(out["isParticipated"], false);
    EXPECT_EQ(out["userMaxLevel"], 5);
}

TEST(RemoteModels, LeaderboardPageIsStrictAboutItsItems) {
    // An empty page is a valid reply; only a missing key or a wrong type makes it fail.
    const Json ok = parse(R"({"items":[],"total":0,"page":1,"limit":10,"totalPages":0})");
    EXPECT_EQ(LevelTop::fromJson(ok).page, 1);
    for (const char* key : {"items", "total", "page", "limit", "totalPages"}) {
        Json bad = ok;
        bad.erase(key);
        EXPECT_THROW(LevelTop::fromJson(bad), TypeError) << key;
    }
    Json notObjects = ok;
    // One element that is not an object fails the page. The detail and map brief readers below
    // skip such an element instead.
    notObjects["items"] = parse(R"([1])");
    EXPECT_THROW(LevelTop::fromJson(notObjects), TypeError);
}

TEST(RemoteModels, DetailOrdersLevelsNumericallyAndDropsEmptyLevels) {
    LogCapture log;
    // The levels go in as 10, 2, 1. Both insertion order and text order would put "10" before "2",
    // so the expected {2, 10} can only come from keys converted to numbers.
    Json briefs = Json::object();
    briefs["10"] = Json::array({mapBrief(10, "m10")});
    // The string is skipped and its neighbour kept, which is why level 2 ends with one map and the
    // log with one line.
    briefs["2"] = Json::array({mapBrief(2, "m2"), "not a map"});
    briefs["1"] = Json::array();
    const RemoteBattlefrontDetail d = RemoteBattlefrontDetail::fromJson(detailWith(briefs));
    std::vector<int> levels;
    for (const auto& [level, maps] : d.mapBriefs) levels.push_back(level);
    EXPECT_EQ(levels, (std::vector<int>{2, 10}));
    EXPECT_EQ(d.mapBriefs.at(2).size(), 1u);
    // The comparison covers the whole log, so it also proves that dropping the empty level 1 and
    // reading a reply without `deviceBrief` are silent.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("RemoteBattlefrontDetail.fromJson: mapData is not Map for level 2, type: string")});
    EXPECT_FALSE(d.deviceBrief);

    Json badKey = Json::object();
    // A level key must read as a number. The map under it is valid, yet the key "two" fails the
    // whole reply rather than being skipped.
    badKey["two"] = Json::array({mapBrief(2, "m2")});
    EXPECT_THROW(RemoteBattlefrontDetail::fromJson(detailWith(badKey)), TypeError);
}

TEST(RemoteModels, DetailToleratesABadLastSyncAtAndAMissingMapList) {
    LogCapture log;
    Json d = detailWith(Json::object());
    d["lastSyncAt"] = "not a date";
    d["deviceBrief"] = "someone";  // not an object: nothing
    const auto read = RemoteBattlefrontDetail::fromJson(d);
    EXPECT_FALSE(read.lastSyncAt);
    EXPECT_FALSE(read.deviceBrief);
    // Two fields were bad but only the date leaves a line; the wrong `deviceBrief` is dropped
    // silently. This is an ASSERT because the next line indexes the first entry.
    ASSERT_EQ(log.lines.size(), 1);
    // Only the prefix is compared, since the parse error's own text follows it.
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("RemoteBattlefrontDetail.fromJson: failed to parse lastSyncAt: ")));

    // Cleared so that the exact comparison below sees just the lines from the two map list cases.
    log.lines.clear();
    // The null is only a placeholder, erased on the next line. An absent key is then reported with
    // the type "null".
    Json noMaps = detailWith(nullptr);
    noMaps.erase("mapBriefs");
    EXPECT_TRUE(RemoteBattlefrontDetail::fromJson(noMaps).mapBriefs.empty());
    Json listMaps = detailWith(Json::array());
    EXPECT_TRUE(RemoteBattlefrontDetail::fromJson(listMaps).mapBriefs.empty());
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("RemoteBattlefrontDetail.fromJson: mapBriefsData is not Map, type: null"),
                                      QStringLiteral("RemoteBattlefrontDetail.fromJson: mapBriefsData is not Map, type: array")}));

    // The JSON form: levels as text keys, deviceBrief null when absent, in the documented order.
    Json one = Json::object();
    one["3"] = Json::array({mapBrief(3, "m3")});
    const Json out = RemoteBattlefrontDetail::fromJson(detailWith(one)).toJson();
    std::vector<std::string> keys;
    // The order check works only with a JSON type that keeps insertion order; one that sorts its
    // keys would give "createdAt" first. `lastSyncAt` was absent from the input and does not
    // appear in the output, while the equally absent `deviceBrief` is written as null.
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "deviceBrief", "name", "createdAt", "lastUpdated", "latestLevel", "mapBriefs"}));
    EXPECT_TRUE(out["deviceBrief"].is_null());
    EXPECT_TRUE(out["mapBriefs"].contains("3"));
}

TEST(RemoteModels, MapBriefReadsItsRecordListLeniently) {
    LogCapture log;
    Json brief = parse(R"({"uuid":"g","deviceBrief":{"isMe":false,"platform":"linux","locale":"en_US"},"durationSeconds":12,
        "totalActions":30,"miningMethod":1,"startTime":"2025-03-01T10:00:00.000","endTime":"2025-03-01T10:00:12.000"})");
    Json m = mapBrief(4, "m4");
    // The number is skipped and the two copies around it are both kept, giving 2. They share the
    // UUID "g", so the reader does not remove duplicates.
    m["gameRecordBriefs"] = Json::array({brief, 5, brief});
    EXPECT_EQ(MapBrief::fromJson(m).gameRecordBriefs.size(), 2u);
    m["gameRecordBriefs"] = "nope";
    EXPECT_TRUE(MapBrief::fromJson(m).gameRecordBriefs.empty());
    // A missing list and one of the wrong type both give no records, but each has its own debug
    // message.
    m.erase("gameRecordBriefs");
    EXPECT_TRUE(MapBrief::fromJson(m).gameRecordBriefs.empty());
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("MapBrief.fromJson: gameRecordData is not Map, type: number"),
                                      QStringLiteral("MapBrief.fromJson: gameRecordBriefsData is unexpected type: string"),
                                      QStringLiteral("MapBrief.fromJson: no gameRecordBriefs field")}));
    // A record brief that is an object is read strictly.
    brief.erase("endTime");
    m["gameRecordBriefs"] = Json::array({brief});
    // The error leaves `MapBrief::fromJson` and is not caught for each element. The full data
    // reader differs: there a broken record object is logged and skipped.
    EXPECT_THROW(MapBrief::fromJson(m), TypeError);
}

// A complete reply whose five record elements each take a different path: r1 is valid, r2 is an
// object with a text duration, then come a null and a bare string, and r3 is valid with a device.
// Each call parses a fresh value, so a test can damage its own copy.
Json fullData() {
    return parse(R"({"uuid":"b","name":"N","description":null,"createdAt":"2025-01-01T00:00:00.000",
        "lastUpdated":"2025-01-02T00:00:00.000","latestLevel":2,
        "maps":[{"uuid":"m0","bitmapBase64":"gAAA","battlefrontUuid":"b","level":0,"mineCount":81,"width":16,"height":30,
                 "firstClickX":1,"firstClickY":2,"createdAt":"2025-01-01T00:00:00.000","lastSyncAt":"2025-01-01T00:00:00.000",
                 "completedAt":"2025-01-01T00:01:00.000"}],
        "gameRecords":[
          {"uuid":"r1","durationSeconds":5,"totalActions":1,"miningMethod":0,"startTime":"2025-01-01T00:00:00.000",
           "endTime":"2025-01-01T00:00:05.000","mapUuid":"m0","actions":[{"s":1,"x":-1,"y":-1,"a":4,"t":0,"st":{"operationMode":0}}]},
          {"uuid":"r2","durationSeconds":"five"},
          null,
          "junk",
          {"uuid":"r3","durationSeconds":7,"totalActions":0,"miningMethod":1,"startTime":"2025-01-01T00:00:00.000",
           "endTime":"2025-01-01T00:00:07.000","mapUuid":"m0","actions":[],"deviceBrief":{"isMe":true,"platform":"linux","locale":"en_US"}}
        ]})");
}

TEST(RemoteModels, FullDataSkipsABrokenRecordWithThreeDebugLinesAndKeepsTheRest) {
    LogCapture log;
    const RemoteBattlefrontData d = RemoteBattlefrontData::fromJson(fullData());
    // The good records on both sides of the broken ones survive in their original order, so a
    // failure does not end the loop.
    ASSERT_EQ(d.gameRecords.size(), 2u);
    EXPECT_EQ(d.gameRecords[0].uuid, QStringLiteral("r1"));
    EXPECT_EQ(d.gameRecords[1].uuid, QStringLiteral("r3"));
    EXPECT_EQ(d.gameRecords[0].actions.at(0).action(), ActionType::changeSettings);
    ASSERT_EQ(d.maps.size(), 1u);
    EXPECT_EQ(d.maps[0].battlefrontUuid, QStringLiteral("b"));
    // The three bad elements give 3 + 0 + 1 lines: r2 logs its error, a stack trace and its data,
    // the null is skipped silently, and the string logs one line.
    ASSERT_EQ(log.lines.size(), 4);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("Failed to parse game record: TypeError: ")));
    EXPECT_TRUE(log.lines[1].startsWith(QStringLiteral("Stack trace: ")));
    // The dump repeats the element with its keys in input order, so the line can be compared in
    // full, unlike the error and the stack trace above.
    EXPECT_EQ(log.lines[2], QStringLiteral(R"(Record data: {"uuid":"r2","durationSeconds":"five"})"));
    // The value is printed as JSON, so the string keeps its quotes.
    EXPECT_EQ(log.lines[3], QStringLiteral(R"(Game record is not a Map: "junk")"));
}

TEST(RemoteModels, FullDataIsStrictAboutMapsAndItsOwnKeys) {
    Json brokenMap = fullData();
    // Maps get no leniency for single elements: one map without `completedAt` fails the whole
    // reply, where a broken record would only be skipped.
    brokenMap["maps"][0].erase("completedAt");
    EXPECT_THROW(RemoteBattlefrontData::fromJson(brokenMap), TypeError);
    Json recordsNotList = fullData();
    recordsNotList["gameRecords"] = Json::object();
    EXPECT_THROW(RemoteBattlefrontData::fromJson(recordsNotList), TypeError);
    Json badSync = fullData();
    // The same field with a bad date is tolerated by the detail reader, which logs it and leaves
    // the field empty; here it fails the reply.
    badSync["lastSyncAt"] = "soon";
    EXPECT_THROW(RemoteBattlefrontData::fromJson(badSync), TypeError);
    Json badEmbeddedMap = fullData();
    // The list is cut down to r1, which is valid by itself, so an empty result below can only mean
    // that its embedded map made it fail.
    badEmbeddedMap["gameRecords"] = Json::array({fullData()["gameRecords"][0]});
    badEmbeddedMap["gameRecords"][0]["mapData"] = parse(R"({"uuid":"m"})");
    LogCapture log;
    // An incomplete embedded map costs its own record and not the reply, although a broken entry
    // in `maps` would throw.
    EXPECT_TRUE(RemoteBattlefrontData::fromJson(badEmbeddedMap).gameRecords.empty());
}

TEST(RemoteModels, VersionInfoChangelogAndOptionalBuild) {
    const Json base = parse(R"({"latestVersion":"1.4.0","latestBuild":42,"downloadUrl":"https://example.org/d"})");
    const VersionInfo plain = VersionInfo::fromJson(base);
    EXPECT_TRUE(plain.changelog.empty());
    EXPECT_FALSE(plain.minBuild);
    // Absent optional fields are left out again, not written as null or an empty object, so the
    // output equals the input text.
    EXPECT_EQ(QString::fromStdString(plain.toJson().dump()),
              QStringLiteral(R"({"latestVersion":"1.4.0","latestBuild":42,"downloadUrl":"https://example.org/d"})"));

    Json full = base;
    full["minBuild"] = 40;
    // A null in an optional key is accepted; the decoding below would throw otherwise.
    full["minVersion"] = nullptr;
    full["changelog"] = parse(R"({"zh":"修复","en":"Fixes"})");
    const VersionInfo v = VersionInfo::fromJson(full);
    EXPECT_EQ(v.minBuild, 40);
    EXPECT_EQ(v.changelog.at(QStringLiteral("en")), QStringLiteral("Fixes"));

    Json badLog = base;
    // The changelog may be absent, but when it is there its values must be strings.
    badLog["changelog"] = parse(R"({"en":3})");
    EXPECT_THROW(VersionInfo::fromJson(badLog), TypeError);
    Json noBuild = base;
    noBuild.erase("latestBuild");
    EXPECT_THROW(VersionInfo::fromJson(noBuild), TypeError);
    EXPECT_EQ(toString(UpdateStatus::available), QStringLiteral("UpdateStatus.available"));
}

TEST(RemoteModels, SyncInfoItemsAreStrict) {
    const Json ok = parse(R"({"items":[{"uuid":"a","name":"A","latestLevel":3,"lastSyncAt":"2025-01-01T00:00:00.000"}]})");
    EXPECT_EQ(BattlefrontSyncInfoResponse::fromJson(ok).items.at(0).latestLevel, 3);
    Json noDate = ok;
    // `lastSyncAt` is required in a sync item, and one bad item fails the whole list.
    noDate["items"][0].erase("lastSyncAt");
    EXPECT_THROW(BattlefrontSyncInfoResponse::fromJson(noDate), TypeError);
    EXPECT_THROW(BattlefrontSyncInfoResponse::fromJson(parse(R"({"items":{}})")), TypeError);
}

// The table pairs a message with the type and UUID expected from it. Text may come before the
// phrase, spaces after the colon are skipped, and a trailing hyphen stays in the UUID. In the row
// with two phrases the result is 22 and not 11, so the UUID is taken after the phrase that decided
// the type, not after the first colon in the message.
TEST(UuidConflict, TheFirstPhraseDecidesAndTheUuidFollowsAnAsciiColon) {
    struct Case {
        const char* message;
        const char* type;
        const char* uuid;
    } cases[] = {
        {"战线UUID冲突: 3f2a-00bc", "battlefront", "3f2a-00bc"},
        {"上传失败，地图UUID冲突:AB12-cd", "map", "AB12-cd"},
        {"游戏记录UUID冲突:   0123abcd-", "record", "0123abcd-"},
        {"地图UUID冲突 0a0a", "map", ""},             // no colon
        {"地图UUID冲突：0a0a", "map", ""},            // a full-width colon is not the colon
        {"游戏记录UUID冲突: 11, 战线UUID冲突: 22", "battlefront", "22"},  // the battlefront phrase is tried first
        {"请求格式错误", "unknown", ""},
    };
    for (const auto& c : cases) {
        // The phrases are not ASCII, so the message must be decoded as UTF-8. The expected types
        // and UUIDs are ASCII, which is why Latin-1 is enough for them.
        const QString message = QString::fromUtf8(c.message);
        const auto e = UuidConflictException::fromMessage(message);
        EXPECT_EQ(e.type(), QLatin1String(c.type)) << c.message;
        EXPECT_EQ(e.uuid(), QLatin1String(c.uuid)) << c.message;
        // A row with an empty UUID still counts as a conflict; only "unknown" does not. The
        // `std::string` makes this a comparison of text, where two `const char*` would compare
        // addresses.
        EXPECT_EQ(UuidConflictException::isUuidConflict(message), std::string(c.type) != "unknown");
    }
    EXPECT_EQ(UuidConflictException::fromMessage(QStringLiteral("地图UUID冲突: ab")).toString(),
              QStringLiteral("UuidConflictException: 地图UUID冲突: ab (Type: map, UUID: ab)"));
}

}  // namespace
