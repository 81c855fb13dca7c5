// The JSON forms: key order, keys left out when absent, strict readers.
#include <gtest/gtest.h>

#include "core/records/battlefront.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/records/user_settings.h"
#include "core/util/errors.h"

using namespace zelvar;

namespace {
// Must be the same instant as createdAt in validMapJson, since the reader test compares the two.
const DateTime t0 = DateTime::utc({.year = 2025, .month = 5, .day = 1, .hour = 10});

// Returns the keys in iteration order. The expected lists are not alphabetical, so a Json type
// that sorted its keys would fail these tests.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> k;
    for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
    return k;
}
using Keys = std::vector<std::string>;

// Builds a fresh value on each call, so a case can damage its copy freely. It mixes timestamps
// with and without the Z suffix, sets previousMapUuid to null and leaves out locked, which the
// reader has to accept.
Json validMapJson() {
    return Json::parse(R"({"uuid":"m","bitmapBase64":"gA==","battlefrontUuid":"b","level":3,"mineCount":96,
        "width":16,"height":30,"firstClickX":4,"firstClickY":5,"createdAt":"2025-05-01T10:00:00.000Z",
        "lastSyncAt":"2025-05-02T10:00:00.000","completedAt":"2025-05-03T10:00:00.000Z","previousMapUuid":null})");
}
}  // namespace

TEST(JsonForms, KeysInOrderAndOptionalKeysOnlyWhenPresent) {
    // Sets no optional field. remoteLatestLevel is still written, while description, lastSyncAt
    // and remoteDeviceNickname leave no key behind.
    Battlefront b{.uuid = "b", .name = "n", .createdAt = t0, .lastUpdated = t0};
    EXPECT_EQ(keys(b.toJson()), (Keys{"uuid", "name", "createdAt", "lastUpdated", "latestLevel", "isCompleted", "locked",
                                      "origin", "miningMethod", "remoteLatestLevel"}));
    b.description = "d";
    b.lastSyncAt = t0;
    b.remoteDeviceNickname = "x";
    EXPECT_EQ(keys(b.toJson()), (Keys{"uuid", "name", "description", "createdAt", "lastUpdated", "latestLevel",
                                      "isCompleted", "locked", "origin", "miningMethod", "lastSyncAt",
                                      "remoteLatestLevel", "remoteDeviceNickname"}));

    MapData m{.uuid = "m", .createdAt = t0, .battlefrontUuid = "b"};
    EXPECT_EQ(keys(m.toJson()), (Keys{"uuid", "bitmapBase64", "mineCount", "createdAt", "level", "width", "height",
                                      "firstClickX", "firstClickY", "locked"}));
    // Optional keys have fixed places and are not appended at the end: previousMapUuid and
    // completedAt land before locked, lastSyncAt after it.
    m.previousMapUuid = "p";
    m.completedAt = t0;
    m.lastSyncAt = t0;
    EXPECT_EQ(keys(m.toJson()), (Keys{"uuid", "bitmapBase64", "mineCount", "createdAt", "level", "width", "height",
                                      "firstClickX", "firstClickY", "previousMapUuid", "completedAt", "locked",
                                      "lastSyncAt"}));

    GameRecord r({.uuid = "r", .mapUuid = "m", .startTime = t0});
    EXPECT_EQ(keys(r.toJson()), (Keys{"uuid", "mapUuid", "startTime", "isCompleted", "isWin", "totalActions",
                                      "durationSeconds", "actions", "lastModifiedTime", "miningMethod", "locked"}));
    // Holds one action of kind 4 with settings and one built from a step number alone, so the
    // checks below cover both counting and the defaults of an action.
    r = GameRecord({.uuid = "r", .mapUuid = "m", .startTime = t0, .endTime = t0, .isCompleted = true,
                    .actions = {GameAction{.s = 1, .a = 4, .st = Json{{"operationMode", 1}}}, GameAction{.s = 2}},
                    .lastSyncAt = t0});
    const Json rj = r.toJson();
    EXPECT_EQ(keys(rj), (Keys{"uuid", "mapUuid", "startTime", "endTime", "isCompleted", "isWin", "totalActions",
                              "durationSeconds", "actions", "lastModifiedTime", "miningMethod", "locked", "lastSyncAt"}));
    // Two actions are stored but one is counted, because kind 4 does not add to the total.
    EXPECT_EQ(rj["totalActions"], 1);
    // An action without a position writes -1 for x and y, and the absent settings leave no st key.
    EXPECT_EQ(rj["actions"][1].dump(), R"({"s":2,"x":-1,"y":-1,"a":0,"t":0})");

    // Comparing the dumped text pins key order, default values and number form together;
    // boardScale must appear as 1.0, not 1.
    EXPECT_EQ(UserSettings{}.toJson().dump(),
              R"({"showTimer":true,"showActionCounter":false,"showUnrevealedCounter":true,"showMineCounter":true,)"
              R"("operationMode":0,"autoAdjustBoardWidth":true,"manualBoardWidth":1024,"boardScale":1.0,"languageCode":""})");
}

TEST(JsonForms, TextFormIsTheJsonIndentedByTwo) {
    const GameAction a{.s = 3, .x = 1, .y = 2};
    EXPECT_EQ(a.toString(), "{\n  \"s\": 3,\n  \"x\": 1,\n  \"y\": 2,\n  \"a\": 0,\n  \"t\": 0\n}");
}

TEST(JsonRead, MapDataReadsTheWebServiceForm) {
    const MapData m = MapData::fromJson(validMapJson());
    EXPECT_EQ(m.uuid, "m");
    EXPECT_EQ(m.battlefrontUuid, "b");
    EXPECT_EQ(m.level, 3);
    EXPECT_FALSE(m.previousMapUuid);
    EXPECT_FALSE(m.locked);
    EXPECT_EQ(m.createdAt, t0);
    // The text has no Z, so the time must not be taken as UTC, unlike createdAt above.
    EXPECT_FALSE(m.lastSyncAt->isUtc());
    // 9 is the grid's value for a mine, so this shows that the bitmap was decoded as well as read.
    EXPECT_EQ(m.grid()[0][0], 9);
}

TEST(JsonRead, MapDataFailsNamingTheFirstBadKey) {
    // The remove flag picks between deleting the key and overwriting it; value is ignored when the
    // flag is set. The wrong values include near misses that a lenient reader would convert: "3"
    // for an integer, 1.5 for a count, true for a coordinate.
    struct Case {
        const char* key;
        Json value;  // null in the table means: remove the key
        bool remove;
    } cases[] = {
        {"uuid", nullptr, true},           {"uuid", 5, false},
        {"bitmapBase64", nullptr, true},   {"battlefrontUuid", nullptr, true},
        {"level", "3", false},             {"mineCount", 1.5, false},
        {"width", nullptr, true},          {"firstClickY", true, false},
        {"createdAt", "not a date", false}, {"lastSyncAt", nullptr, true},
        {"completedAt", 12, false},        {"previousMapUuid", 7, false},
        {"locked", "yes", false},
    };
    for (const auto& c : cases) {
        // Starts again from a valid map, so exactly one key is bad and the error can name no
        // other.
        Json j = validMapJson();
        if (c.remove) j.erase(c.key);
        else j[c.key] = c.value;
        // A try block instead of EXPECT_THROW, because the message has to be inspected.
        // ADD_FAILURE records the failure without throwing a TypeError, so the handler below
        // cannot hide it.
        try {
            MapData::fromJson(j);
            ADD_FAILURE() << c.key << " accepted";
        } catch (const TypeError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.key))) << e.message().toStdString();
        }
    }
    // A value that is not an object must fail with the same error type, even though there is no
    // key to name.
    EXPECT_THROW(MapData::fromJson(Json::array()), TypeError);
}

TEST(JsonRead, GameActionIsStrictAboutIntegersAndLenientAboutSettings) {
    // A null st reads the same as a missing one.
    EXPECT_EQ(GameAction::fromJson(Json::parse(R"({"s":2,"x":3,"y":4,"a":1,"t":250,"st":null})")),
              (GameAction{.s = 2, .x = 3, .y = 4, .a = 1, .t = 250}));
    EXPECT_EQ(GameAction::fromJson(Json::parse(R"({"s":2,"x":3,"y":4,"a":77,"t":1})")).a, 0)
        << "an unknown kind reads as a left click";
    // Each text breaks one rule: s missing, s as a string, a fractional x, and st as an array.
    for (const char* bad : {R"({"x":3,"y":4,"a":1,"t":250})", R"({"s":"2","x":3,"y":4,"a":1,"t":250})",
                            R"({"s":2,"x":3.5,"y":4,"a":1,"t":250})", R"({"s":2,"x":3,"y":4,"a":1,"t":250,"st":[1]})"})
        EXPECT_THROW(GameAction::fromJson(Json::parse(bad)), TypeError) << bad;
}
