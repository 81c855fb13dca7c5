// The records' layouts in a box: every record survives a round trip through a box file, and
// stored records that are missing fields, use unknown codes or break the record checks read as
// the layout says.
#include <QFile>
#include <gtest/gtest.h>

#include "core/records/battlefront.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/records/user_settings.h"
#include "core/util/errors.h"
#include "store/record_codecs.h"
#include "store/value_codec.h"
#include "store_test_support.h"

namespace zelvar {
namespace {

using testing::rawFrame;
using testing::writeAll;

// Day 0 is 1'700'000'000'000 ms after the epoch, so at(1, 2) is 1'700'086'400'002. The day is
// widened before the multiplication because 25 days in milliseconds (2'160'000'000) no longer fit
// a 32-bit int. The UTC flag does not shift the instant; it is a separate property that has to
// survive storage.
DateTime at(int day, int ms = 0, bool utc = false) {
    return DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 + std::int64_t(day) * 86'400'000 + ms, utc);
}

// Fills the optional fields as well and picks values that differ from what a missing field reads
// as (remote, allFlag, locked), so a field the codec drops breaks the equality check. Only
// lastUpdated is UTC, which shows the flag being kept for each date separately;
// DateTimesKeepMillisecondsAndTheirUtcFlag relies on lastSyncAt staying non-UTC.
Battlefront fullBattlefront() {
    return Battlefront{.uuid = QStringLiteral("bf-1"),
                       .name = QStringLiteral("东线"),
                       .description = QStringLiteral("desc"),
                       .createdAt = at(0, 1),
                       .lastUpdated = at(1, 2, true),
                       .latestLevel = -3,
                       .isCompleted = true,
                       .locked = true,
                       .lastSyncAt = at(2),
                       .origin = BattlefrontOrigin::remote,
                       .remoteLatestLevel = 7,
                       .remoteDeviceNickname = QStringLiteral("nick"),
                       .miningMethod = BattlefrontMiningMethod::allFlag};
}

// The bitmap fits the size: 80 base64 characters decode to 60 bytes, that is 480 bits, one for
// each of the 16 x 30 cells. Keep the two in step when changing either. The first click lies in
// the last row, 29 of 0 to 29.
MapData fullMap() {
    return MapData{.uuid = QStringLiteral("map-1"),
                   .bitmapBase64 = QString(80, QLatin1Char('A')),
                   .mineCount = 81,
                   .createdAt = at(0),
                   .level = 4,
                   .width = 16,
                   .height = 30,
                   .firstClickX = 3,
                   .firstClickY = 29,
                   .previousMapUuid = QStringLiteral("map-0"),
                   .locked = true,
                   .lastSyncAt = at(1, 0, true),
                   .battlefrontUuid = QStringLiteral("bf-1"),
                   .spareFlag = false,
                   .completedAt = at(2)};
}

// Must itself pass the record checks: a win has to be completed, a completed record needs an end
// time, and the end may not precede the start. The actions cover the awkward values: coordinates
// of -1, a settings snapshot on one action only, and a time of 1234567890123 that needs more than
// 32 bits.
GameRecord fullRecord() {
    std::vector<GameAction> actions;
    actions.push_back(GameAction{.s = 1, .x = -1, .y = -1, .a = 4, .t = 0, .st = Json{{"operationMode", 1}}});
    actions.push_back(GameAction{.s = 2, .x = 5, .y = 6, .a = 0, .t = 1234567890123});
    actions.push_back(GameAction{.s = 3, .x = 15, .y = 29, .a = 9, .t = 17});  // an unknown code is kept
    return GameRecord({.uuid = QStringLiteral("rec-1"),
                       .mapUuid = QStringLiteral("map-1"),
                       .startTime = at(0),
                       .endTime = at(0, 59'900),
                       .isCompleted = true,
                       .isWin = true,
                       .duration = std::chrono::milliseconds(59'900),
                       .actions = actions,
                       .lastModifiedTime = at(0, 60'000, true),
                       .miningMethod = MiningMethod::flag,
                       .locked = true,
                       .lastSyncAt = at(3)});
}

// Tests use it in two ways: they write records through a store and read them back from a second
// one, or they have openWith lay down hand-built bytes that the encoder would not produce and let
// the store decode them.
class RecordCodecs : public testing::StoreDir {
protected:
    // Writes one raw frame per (key, value bytes) into box `name` and opens it.
    std::shared_ptr<Box> openWith(const QString& name, const std::vector<std::pair<QByteArray, QByteArray>>& frames) {
        // The whole file is in place before the store opens the box, so the frames go through the
        // same loading path as a box left by an earlier session. A record that cannot be decoded
        // makes openBoxNow throw.
        QByteArray file;
        for (const auto& [k, v] : frames) file += rawFrame(k, v);
        writeAll(path(name + QStringLiteral(".zbox")), file);
        _store = makeStore();
        return _store->openBoxNow(name);
    }
    // The failure of opening a box holding one such frame.
    QString openError(const QByteArray& value) {
        // Each call overwrites the same bad.zbox and opens it with a new store, so one case leaves
        // nothing behind for the next. Only a ZelvarError counts as a refusal; another exception
        // type passes through and fails the calling test.
        try {
            openWith(QStringLiteral("bad"), {{"k", value}});
        } catch (const ZelvarError& e) {
            return e.toString();
        }
        // A marker instead of an empty string: when a bad record is accepted, the caller's search
        // for the expected message fails and the printed text shows why.
        return QStringLiteral("<opened>");
    }
    // Keeps the store of the latest openWith alive while the test works with the returned box; the
    // next openWith replaces it.
    std::unique_ptr<Store> _store;
};

// Builds a stored record by hand: tag, field count, then (number, typed value) pairs.
class RecordBytes {
public:
    // Record tags start at 32, so the tag is the type id plus 32. It is written as a single byte,
    // which limits type ids to 223.
    explicit RecordBytes(int typeId) : _tag(32 + typeId) {}
    // Fields are kept in call order and a number may be repeated. Both copies are then written and
    // counted, and the decoder goes by the later one; tests use this to override one field of a
    // sound record.
    RecordBytes& field(int no, const Value& v) {
        _fields.push_back({no, v});
        return *this;
    }
    QByteArray bytes() const {
        // Built once, on the first call, and shared by all later ones; the writer needs a registry
        // that knows the record types.
        static const TypeRegistry& reg = [] () -> const TypeRegistry& {
            static TypeRegistry r;
            registerRecordCodecs(r);
            return r;
        }();
        QByteArray out;
        ValueWriter w(out, reg);
        w.writeByte(static_cast<std::uint8_t>(_tag));
        // The count precedes the fields and has to match them, since the reader learns from it how
        // many pairs follow.
        w.writeFieldCount(static_cast<int>(_fields.size()));
        for (const auto& [no, v] : _fields) {
            w.writeFieldNumber(no);
            w.writeValue(v);
        }
        return out;
    }

private:
    int _tag;
    std::vector<std::pair<int, Value>> _fields;
};

TEST_F(RecordCodecs, EveryRecordSurvivesABoxFileUnchanged) {
    MapData minimalMap;
    minimalMap.uuid = QStringLiteral("m");
    // A game still in progress: without an end time it is valid only because isCompleted stays
    // false.
    const GameRecord running({.uuid = QStringLiteral("rec-2"), .mapUuid = QStringLiteral("map-1"), .startTime = at(5)});
    {
        // Box and store go out of scope with this block, so the reads below come from the
        // encrypted file and not from records still in memory. The second open has to pass the
        // same 32-byte key.
        auto store = makeStore();
        auto box = store->openBoxNow(QStringLiteral("all"), QByteArray(32, 'q'));
        box->putNow({{BoxKey(QStringLiteral("bf")), Value::record(fullBattlefront())},
                     {BoxKey(QStringLiteral("bf-min")), Value::record(Battlefront{.uuid = QStringLiteral("u"), .name = QString()})},
                     {BoxKey(QStringLiteral("map")), Value::record(fullMap())},
                     {BoxKey(QStringLiteral("map-min")), Value::record(minimalMap)},
                     {BoxKey(QStringLiteral("rec")), Value::record(fullRecord())},
                     {BoxKey(QStringLiteral("rec-min")), Value::record(running)},
                     {BoxKey(QStringLiteral("set")), Value::record(UserSettings{.manualBoardWidth = 800, .boardScale = 1.75, .languageCode = QStringLiteral("zh_Hans"), .showMineCounter = false})}});
    }
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("all"), QByteArray(32, 'q'));
    auto get = [&](const char* k) { return *box->get(BoxKey(QString::fromLatin1(k))); };
    EXPECT_EQ(*get("bf").recordAs<Battlefront>(), fullBattlefront());
    EXPECT_EQ(*get("bf-min").recordAs<Battlefront>(), (Battlefront{.uuid = QStringLiteral("u"), .name = QString()}));
    EXPECT_EQ(*get("map").recordAs<MapData>(), fullMap());
    EXPECT_EQ(*get("map-min").recordAs<MapData>(), minimalMap);
    EXPECT_EQ(*get("rec").recordAs<GameRecord>(), fullRecord());
    // Code 9 belongs to no known action: action() falls back to leftClick while the field `a`
    // still holds 9, so rewriting the record does not lose the code.
    EXPECT_EQ(get("rec").recordAs<GameRecord>()->actions()[2].action(), ActionType::leftClick);
    EXPECT_EQ(get("rec").recordAs<GameRecord>()->actions()[2].a, 9);
    EXPECT_EQ(*get("rec-min").recordAs<GameRecord>(), running);
    // 1.75 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(get("set").recordAs<UserSettings>()->boardScale, 1.75);
    EXPECT_FALSE(get("set").recordAs<UserSettings>()->showMineCounter);
}

TEST_F(RecordCodecs, DateTimesKeepMillisecondsAndTheirUtcFlag) {
    // The last three digits are the microseconds below a millisecond. 999 tells cutting off from
    // rounding: cutting gives ...123'000, rounding would give ...124'000.
    const DateTime micro = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'123'999, true);
    Battlefront b = fullBattlefront();
    b.createdAt = micro;
    {
        auto store = makeStore();
        store->openBoxNow(QStringLiteral("b"))->putNow({{BoxKey(QStringLiteral("x")), Value::record(b)}});
    }
    auto box = reopen(QStringLiteral("b"));
    const DateTime read = box->get(BoxKey(QStringLiteral("x")))->recordAs<Battlefront>()->createdAt;
    EXPECT_EQ(read.microsecondsSinceEpoch(), 1'700'000'000'123'000);
    EXPECT_TRUE(read.isUtc());
    // The counterpart: a date stored without the flag must not come back as UTC.
    EXPECT_FALSE(box->get(BoxKey(QStringLiteral("x")))->recordAs<Battlefront>()->lastSyncAt->isUtc());
}

TEST_F(RecordCodecs, MissingFieldsAndUnknownCodesTakeTheirDefaults) {
    RecordBytes settings(kUserSettingsTypeId);
    // Writes fields 0 to 7 with the types the layout expects: integers in 3 and 5, a double in 6,
    // a string in 7, booleans elsewhere. Field 8 is left out, and since the booleans written are
    // false, a true showMineCounter can only be its default.
    for (int i = 0; i < 8; ++i) settings.field(i, i == 3 || i == 5 ? Value(7) : i == 6 ? Value(2.0) : i == 7 ? Value("de") : Value(false));
    // Mixes the ways a field can fall short: 2, 7, 8, 11 and 12 are absent, 9 holds an unknown
    // code, 10 is null, and 99 is a number the layout does not have, whose value must be read
    // past.
    const auto bf = RecordBytes(kBattlefrontTypeId)
                        .field(0, Value("b"))
                        .field(1, Value("n"))
                        .field(3, Value(at(0)))
                        .field(4, Value(at(1)))
                        .field(5, Value(2))
                        .field(6, Value(false))
                        .field(9, Value(7))
                        .field(10, Value())
                        .field(99, Value("ignored"));
    // Absent are 3 (end time, allowed because field 4 says not completed), 6 (duration) and 8
    // (last modified). The null in 7 reads as an empty action list.
    const auto rec = RecordBytes(kGameRecordTypeId)
                         .field(0, Value("r"))
                         .field(1, Value("m"))
                         .field(2, Value(at(4)))
                         .field(4, Value(false))
                         .field(5, Value(false))
                         .field(7, Value())
                         .field(9, Value(2));
    // A field count of zero is valid for settings, since each of their fields has a default.
    const auto emptySettings = RecordBytes(kUserSettingsTypeId);
    auto box = openWith(QStringLiteral("d"), {{"s", settings.bytes()}, {"b", bf.bytes()}, {"r", rec.bytes()}, {"e", emptySettings.bytes()}});

    const auto* s = box->get(BoxKey(QStringLiteral("s")))->recordAs<UserSettings>();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->showMineCounter);  // field 8 missing
    EXPECT_EQ(s->manualBoardWidth, 7);
    EXPECT_EQ(s->languageCode, QStringLiteral("de"));
    EXPECT_EQ(*box->get(BoxKey(QStringLiteral("e")))->recordAs<UserSettings>(), UserSettings{});

    const auto* b = box->get(BoxKey(QStringLiteral("b")))->recordAs<Battlefront>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->origin, BattlefrontOrigin::local);  // code 7
    EXPECT_EQ(b->miningMethod, BattlefrontMiningMethod::allBlind);  // no field 12
    EXPECT_EQ(b->remoteLatestLevel, 0);  // null
    EXPECT_FALSE(b->locked);
    EXPECT_FALSE(b->description.has_value());

    const auto* r = box->get(BoxKey(QStringLiteral("r")))->recordAs<GameRecord>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->miningMethod(), MiningMethod::blind);  // code 2
    EXPECT_EQ(r->lastModifiedTime(), at(4));  // no field 8: the start time
    EXPECT_TRUE(r->actions().empty());
    EXPECT_EQ(r->durationSeconds(), 0);
}

TEST_F(RecordCodecs, UndecodableRecordsFailTheOpen) {
    // Complete except for field 12, battlefrontUuid. The first case uses it as it is; the others
    // add field 12, so that the field they spoil is the only thing wrong.
    const auto goodMap = [] {
        RecordBytes m(kMapDataTypeId);
        m.field(0, Value("m")).field(1, Value("AAAA")).field(2, Value(81)).field(3, Value(at(0))).field(4, Value(0));
        m.field(5, Value(16)).field(6, Value(30)).field(7, Value(1)).field(8, Value(2));
        return m;
    };
    // Starts from a valid unfinished record beginning on day 5 and appends `extra`. A repeated
    // number overrides the earlier one: {5, true} turns the record into a win while field 4 still
    // says not completed.
    const auto record = [](const std::vector<std::pair<int, Value>>& extra) {
        RecordBytes r(kGameRecordTypeId);
        r.field(0, Value("r")).field(1, Value("m")).field(2, Value(at(5))).field(4, Value(false)).field(5, Value(false));
        for (const auto& [no, v] : extra) r.field(no, v);
        return r.bytes();
    };
    const auto action = [](const Value& st, const Value& s = Value(1)) {
        return Value(RecordBytes(kGameActionTypeId).field(0, s).field(1, Value(0)).field(2, Value(0)).field(3, Value(0)).field(4, Value(0)).field(5, st).bytes());
    };
    (void)action;
    struct Case {
        const char* name;
        QByteArray value;
        const char* expected;
    };
    // The numeric limits differ: 1 << 40 fits the stored 64-bit integer but not an int level, and
    // 1 << 60 seconds would overflow 64 bits once turned into milliseconds.
    const std::vector<Case> cases = {
        {"map without battlefrontUuid", goodMap().bytes(), "field 12 (battlefrontUuid) is missing"},
        {"map with a null uuid", RecordBytes(goodMap()).field(12, Value("b")).field(0, Value()).bytes(), "field 0 (uuid) is null"},
        {"map level as text", RecordBytes(goodMap()).field(12, Value("b")).field(4, Value("4")).bytes(), "field 4 (level) holds a string"},
        {"map level beyond int", RecordBytes(goodMap()).field(12, Value("b")).field(4, Value(std::int64_t(1) << 40)).bytes(), "field 4 (level) is out of range"},
        {"record won but not completed", record({{3, Value(at(6))}, {5, Value(true)}}), "胜利的游戏记录必须标记为已完成"},
        {"record completed without end", record({{4, Value(true)}}), "已完成游戏记录必须包含结束时间"},
        {"record ending before it starts", record({{3, Value(at(4))}}), "结束时间不能早于开始时间"},
        {"record with negative duration", record({{6, Value(-1)}}), "游戏时长不能为负数"},
        {"record with a huge duration", record({{6, Value(std::int64_t(1) << 60)}}), "field 6 (durationSeconds) is out of range"},
        {"record with actions as a map", record({{7, Value(ValueMap{})}}), "field 7 (actions) is not a list"},
        {"record with a text among its actions", record({{7, Value(ValueList{Value("x")})}}), "holds a string where a GameAction is expected"},
        {"record missing isWin", RecordBytes(kGameRecordTypeId).field(0, Value("r")).field(1, Value("m")).field(2, Value(at(5))).field(4, Value(false)).bytes(), "field 5 (isWin) is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text goes through fromUtf8 because some messages are Chinese. The second
        // openError call runs only when the check fails, to print the actual message.
        EXPECT_TRUE(openError(c.value).contains(QString::fromUtf8(c.expected))) << openError(c.value).toStdString();
    }
}

TEST_F(RecordCodecs, ActionFieldsAreCheckedLikeAnyOther) {
    const auto recordWith = [](const QByteArray& actionBytes) {
        // Byte 0 of the result is the tag and byte 1 the field count. Five fields are written
        // here, so the count must be raised to 6 for the sixth one to be read.
        QByteArray r = RecordBytes(kGameRecordTypeId).field(0, Value("r")).field(1, Value("m")).field(2, Value(at(5))).field(4, Value(false)).field(5, Value(false)).bytes();
        // Append field 7 by hand: a list holding the given action.
        r[1] = static_cast<char>(6);
        // The explicit length of 6 is needed: without it the literal would end at its first zero
        // byte and lose the last three. The action's bytes follow unchecked, which lets a
        // malformed action reach the decoder.
        r += QByteArray("\x07\x0a\x01\x00\x00\x00", 6) + actionBytes;
        return r;
    };
    const auto action = [](std::vector<std::pair<int, Value>> fields) {
        RecordBytes a(kGameActionTypeId);
        for (const auto& [no, v] : fields) a.field(no, v);
        return a.bytes();
    };
    // The required action fields, each holding its number plus one, so that two swapped fields
    // would show in the comparison below.
    const std::vector<std::pair<int, Value>> base = {{0, Value(1)}, {1, Value(2)}, {2, Value(3)}, {3, Value(4)}, {4, Value(5)}};
    // Works on a copy, so `base` stays sound. Number 5 adds the snapshot; a number already in
    // `base`, such as 0, comes second and overrides the first value.
    auto with = [&](int no, const Value& v) {
        auto f = base;
        f.push_back({no, v});
        return f;
    };
    // A settings snapshot that is a map reads as a JSON object.
    {
        auto box = openWith(QStringLiteral("ok"), {{"r", recordWith(action(with(5, Value(ValueMap{{Value("operationMode"), Value(1)}, {Value("scale"), Value(1.5)}}))))}});
        const auto& a = box->get(BoxKey(QStringLiteral("r")))->recordAs<GameRecord>()->actions().at(0);
        EXPECT_EQ(a, (GameAction{.s = 1, .x = 2, .y = 3, .a = 4, .t = 5, .st = Json{{"operationMode", 1}, {"scale", 1.5}}}));
    }
    EXPECT_TRUE(openError(recordWith(action(with(5, Value(7))))).contains(QStringLiteral("field 5 (st) holds a integer where a map")));
    // JSON object keys are strings, so a map with an integer key has no JSON form and is refused
    // instead of converted.
    EXPECT_TRUE(openError(recordWith(action(with(5, Value(ValueMap{{Value(1), Value(1)}}))))).contains(QStringLiteral("key that is not a string")));
    EXPECT_TRUE(openError(recordWith(action({{0, Value(1)}, {1, Value(2)}, {2, Value(3)}, {3, Value(4)}}))).contains(QStringLiteral("field 4 (t) is missing")));
    // 3 << 31 is 6'442'450'944, beyond the int range of `s`; it has to be reported, not cut down
    // to its low 32 bits.
    EXPECT_TRUE(openError(recordWith(action(with(0, Value(std::int64_t(3) << 31))))).contains(QStringLiteral("field 0 (s) is out of range")));
}

// Reading accepts only a map as a snapshot, so an array let through here would produce a box that
// no longer opens. The refusal therefore has to come while encoding.
TEST_F(RecordCodecs, ASettingsSnapshotThatIsNotAnObjectIsRefusedAtWriting) {
    auto store = makeStore();
    auto box = store->openBoxNow(QStringLiteral("w"));
    const GameRecord r({.uuid = QStringLiteral("r"), .mapUuid = QStringLiteral("m"), .startTime = at(0),
                        .actions = {GameAction{.st = Json::array({1, 2})}}});
    EXPECT_THROW(box->putNow({{BoxKey(QStringLiteral("r")), Value::record(r)}}), StoreError);
    // The failed put leaves no trace: the entry is not visible in the box, and no partial frame
    // has reached the file.
    EXPECT_EQ(box->length(), 0u);
    EXPECT_EQ(box->fileLength(), 0u);
}

TEST_F(RecordCodecs, BoxesWrittenByAnIndependentWriterOpen) {
    // tests/store/independent_box_writer.py wrote these from the file format alone.
    const QString fixtures = QStringLiteral(ZELVAR_FIXTURES_DIR "/store/");
    const auto key = QByteArray::fromBase64(testing::readAll(fixtures + QStringLiteral("key.b64")).trimmed());
    for (const char* name : {"plain", "encrypted"}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name) + QStringLiteral(".zbox");
        // The test opens a copy in its own directory, so the store never touches the fixture.
        // QFile::copy does not overwrite and returns false if the target exists.
        ASSERT_TRUE(QFile::copy(fixtures + file, path(file)));
        // Wrapping `name` in a QByteArray compares the text; a plain == between the two C strings
        // would compare pointers.
        auto box = reopen(QString::fromLatin1(name), QByteArray(name) == "encrypted" ? std::optional(key) : std::nullopt);
        EXPECT_EQ(box->length(), 8u);
        EXPECT_EQ(box->deletedEntries(), 2u);  // one overwrite, one deletion
        const auto* r = box->get(BoxKey(QStringLiteral("rec-uuid")))->recordAs<GameRecord>();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->actions().size(), 3u);
        EXPECT_EQ(r->actions()[0].st, (Json{{"operationMode", 1}}));
        EXPECT_EQ(r->status(), GameRecordStatus::win);
        EXPECT_EQ(r->miningMethod(), MiningMethod::flag);
        EXPECT_TRUE(r->lastModifiedTime().isUtc());
        const auto* m = box->get(BoxKey(QStringLiteral("map-uuid")))->recordAs<MapData>();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->grid()[0][0], kMineValue);
        // Rows come first: [29][15] is the far corner of a map 16 wide and 30 high. Checking both
        // corners catches swapped axes and a wrong offset at the end of the bitmap.
        EXPECT_EQ(m->grid()[29][15], kMineValue);
        EXPECT_EQ(box->get(BoxKey(QStringLiteral("user_settings")))->recordAs<UserSettings>()->manualBoardWidth, 900);
        // Integer keys are a kind of their own beside strings, so this entry is looked up with
        // BoxKey::integer.
        EXPECT_EQ(box->get(BoxKey::integer(7)), Value(QStringLiteral("integer key")));
        // The value exceeds 32 bits, so it also shows that integers are read at full width.
        EXPECT_EQ(box->get(BoxKey(QStringLiteral("skipped_version"))), Value(std::int64_t(2000000000123)));
        EXPECT_FALSE(box->containsKey(BoxKey(QStringLiteral("gone"))));
    }
}

}  // namespace
}  // namespace zelvar
