/*
 * Turns the five stored record types into numbered fields and back. Writing puts out a field count
 * and then pairs of number and value. Reading mostly collects the values in a RecordFields table
 * first and then takes them out by number, so fields may arrive in any order, and a missing, null
 * or mistyped one is judged when it is taken out. Two paths bypass the table for speed: plain game
 * actions, and the action list inside a game record, which hands its elements to the GameAction
 * codec found in the registry. The functions at the end pair the codecs with their type numbers
 * and register them.
 */
#include "store/record_codecs.h"

#include <array>
#include <limits>

#include "core/records/battlefront.h"
#include "core/records/game_action.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "core/records/user_settings.h"
#include "store/box_format.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/value_codec.h"
#include "store/value_json.h"

namespace zelvar {
namespace {

// MapData has the longest name list here, with 15 entries. The constructor fills the arrays
// without a bounds check, so a record with more than 16 fields needs a larger value first.
constexpr int kMaxFields = 16;

// The field table of one stored record: field number -> value. Numbers the record does not
// know are read and dropped; a number given twice keeps its last value.
class RecordFields {
public:
    // A name's position in the list is its field number, so the order must match the numbers that
    // writeRecord uses. The pointers are kept, not the characters, which is why the callers pass
    // string literals.
    RecordFields(const char* record, std::initializer_list<const char*> names) : _record(record) {
        int i = 0;
        for (const char* n : names) _names[static_cast<std::size_t>(i++)] = n;
        _count = i;
    }

    // `special(no, reader)` may read a field itself and return true.
    template <typename Special>
    void read(ValueReader& r, Special&& special) {
        const int n = r.readByte();
        for (int i = 0; i < n; ++i) {
            const int no = r.readByte();
            // When `special` returns true it must have consumed the whole value, and when it
            // returns false nothing at all. Otherwise the next field number would be taken from
            // the middle of a value.
            if (special(no, r)) continue;
            // The value is read before its number is checked, because an unknown field still has
            // to be passed to reach the next one. With six names, number 9 is decoded and dropped,
            // while number 5 is kept.
            Value v = r.readValue();
            if (no < _count) {
                _values[static_cast<std::size_t>(no)] = std::move(v);
                _present[static_cast<std::size_t>(no)] = true;
            }
        }
    }
    void read(ValueReader& r) {
        read(r, [](int, ValueReader&) { return false; });
    }

    // Treats a stored null like a field that was not there. The lenient getters build on this;
    // required() tests the two cases apart so that its message can say which one occurred.
    bool isNullOrAbsent(int no) const { return !_present[idx(no)] || _values[idx(no)].isNull(); }

    QString text(int no) const { return required<QString>(no, "string"); }
    std::optional<QString> optionalText(int no) const { return optional<QString>(no, "string"); }
    DateTime dateTime(int no) const { return required<DateTime>(no, "date-time"); }
    std::optional<DateTime> optionalDateTime(int no) const { return optional<DateTime>(no, "date-time"); }
    bool boolean(int no) const { return required<bool>(no, "boolean"); }
    // The fallback covers a missing or null field. A value of another kind still throws, so damage
    // is not mistaken for a default.
    bool booleanOr(int no, bool fallback) const { return optional<bool>(no, "boolean").value_or(fallback); }
    std::int64_t int64(int no) const { return required<std::int64_t>(no, "integer"); }
    std::int64_t int64Or(int no, std::int64_t fallback) const {
        return optional<std::int64_t>(no, "integer").value_or(fallback);
    }
    int int32(int no) const { return narrow(no, int64(no)); }
    // The fallback is returned without a range check; a stored value goes through narrow() and can
    // still fail.
    int int32Or(int no, int fallback) const {
        const auto v = optional<std::int64_t>(no, "integer");
        return v ? narrow(no, *v) : fallback;
    }
    // A floating-point field; an integer is taken as its value.
    double realOr(int no, double fallback) const {
        if (isNullOrAbsent(no)) return fallback;
        const Value& v = _values[idx(no)];
        if (const auto* d = v.getIf<double>()) return *d;
        if (const auto* i = v.getIf<std::int64_t>()) return static_cast<double>(*i);
        wrongKind(no, "floating-point number");
    }
    // The pointer leads into this table, so it must not be used after the RecordFields object is
    // gone or has read again.
    const Value* raw(int no) const { return isNullOrAbsent(no) ? nullptr : &_values[idx(no)]; }

    // The number must belong to a named field, since the name goes into the message, for example
    // "Cannot read MapData: field 2 (mineCount) is missing."
    [[noreturn]] void fail(int no, const QString& problem) const {
        throw StoreError(QStringLiteral("Cannot read %1: field %2 (%3) %4.")
                             .arg(QLatin1String(_record))
                             .arg(no)
                             .arg(QLatin1String(_names[idx(no)]), problem));
    }
    // Names the kind of the value actually held, so it is meant for a field that is present.
    [[noreturn]] void wrongKind(int no, const char* expected) const {
        fail(no, QStringLiteral("holds a %1 where a %2 is expected")
                     .arg(QLatin1String(Value::kindName(_values[idx(no)].kind())), QLatin1String(expected)));
    }

private:
    static std::size_t idx(int no) { return static_cast<std::size_t>(no); }
    // The order of the tests decides the message: missing, then null, then wrong kind. The kind
    // must match T exactly; no conversion is tried, and only realOr() accepts an integer in place
    // of another kind.
    template <typename T>
    T required(int no, const char* expected) const {
        if (!_present[idx(no)]) fail(no, QStringLiteral("is missing"));
        if (_values[idx(no)].isNull()) fail(no, QStringLiteral("is null"));
        const T* v = _values[idx(no)].getIf<T>();
        if (!v) wrongKind(no, expected);
        return *v;
    }
    // Gives nullopt for a missing or null field but throws on a wrong kind, which is what lets the
    // callers tell "not set" from "not readable".
    template <typename T>
    std::optional<T> optional(int no, const char* expected) const {
        if (isNullOrAbsent(no)) return std::nullopt;
        const T* v = _values[idx(no)].getIf<T>();
        if (!v) wrongKind(no, expected);
        return *v;
    }
    // Refuses a value that does not fit instead of letting the cast change it: 3000000000 fails
    // here where int has 32 bits, while 2000000000 passes.
    int narrow(int no, std::int64_t v) const {
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            fail(no, QStringLiteral("is out of range (%1)").arg(v));
        return static_cast<int>(v);
    }

    const char* _record;
    std::array<const char*, kMaxFields> _names{};
    int _count = 0;
    std::array<Value, kMaxFields> _values{};
    // Set when a value has been stored for the number, even a null one. This is what separates "is
    // missing" from "is null".
    std::array<bool, kMaxFields> _present{};
};

// ---- GameAction (101) ----

class GameActionCodec final : public TypedRecordCodec<GameAction> {
public:
    QString typeName() const override { return QStringLiteral("GameAction"); }

    void writeRecord(ValueWriter& w, const GameAction& a) const override {
        // Must equal the number of pairs written below, since the reader loops exactly this many
        // times. Adding a field means raising the count, extending the name list in readRecord,
        // and teaching readPlain about the new number.
        w.writeFieldCount(6);
        // The comma operator completes its left side first, so the field number is in the output
        // before its value.
        w.writeFieldNumber(0), w.writeInt(a.s);
        w.writeFieldNumber(1), w.writeInt(a.x);
        w.writeFieldNumber(2), w.writeInt(a.y);
        w.writeFieldNumber(3), w.writeInt(a.a);
        w.writeFieldNumber(4), w.writeInt(a.t);
        w.writeFieldNumber(5);
        // An unset snapshot and a JSON null are both stored as null, so after a round trip the two
        // can no longer be told apart.
        if (!a.st || a.st->is_null()) {
            w.writeNull();
        } else {
            // Only a map reads back; anything else would make the record undecodable later.
            if (!a.st->is_object())
                throw StoreError(QStringLiteral("Cannot write GameAction: the settings snapshot must be a JSON object."));
            w.writeValue(jsonToValue(*a.st));
        }
    }

    GameAction readRecord(ValueReader& r) const override {
        // Nearly every stored action is five integers and a null or a map; read those without
        // building a value per field. Anything else goes the general way, with its messages.
        const auto start = r.mark();
        if (auto fast = readPlain(r)) return std::move(*fast);
        // readPlain may have given up in the middle of a field. Without going back to the mark,
        // the table would take some later byte for the field count.
        r.rewind(start);
        RecordFields f("GameAction", {"s", "x", "y", "a", "t", "st"});
        f.read(r);
        GameAction a;
        a.s = f.int32(0);
        a.x = f.int32(1);
        a.y = f.int32(2);
        a.a = f.int32(3);  // kept as stored; unknown codes count as a left click when asked
        // The only integer of the five that keeps its full 64 bits; the other four are narrowed to
        // int and fail when they do not fit.
        a.t = f.int64(4);
        // raw() gives a null pointer for a missing or null field, and the snapshot then stays as
        // the default-constructed action has it.
        if (const Value* st = f.raw(5)) a.st = snapshotFrom(*st, f);
        return a;
    }

private:
    // Rebuilds the JSON object that writeRecord stored as a map. The map type allows keys of other
    // kinds and records as values, neither of which has a place in the snapshot, so both end in an
    // error on field 5.
    static Json snapshotFrom(const Value& st, const RecordFields& f) {
        if (!st.is<ValueMap>()) f.wrongKind(5, "map");
        Json j = Json::object();
        for (const auto& [key, value] : st.as<ValueMap>()) {
            if (!key.is<QString>()) f.fail(5, QStringLiteral("has a key that is not a string"));
            try {
                j[key.as<QString>().toStdString()] = valueToJson(value);
            } catch (const StoreError&) {
                // Replaces the converter's error with one that names the record and the field.
                f.fail(5, QStringLiteral("holds a record"));
            }
        }
        return j;
    }

    // The common shape, or nullopt (with the reader anywhere) for anything else.
    static std::optional<GameAction> readPlain(ValueReader& r) {
        // Left without initial values; `have` tells which entries were filled, and the loop after
        // reading makes sure of all five before one is used.
        std::int64_t ints[5];
        bool have[5] = {false, false, false, false, false};
        std::optional<Value> st;
        const int n = r.readByte();
        for (int i = 0; i < n; ++i) {
            const int no = r.readByte();
            const std::uint8_t tag = r.readByte();
            // The tag is tested along with the number, so a null or a floating-point value in
            // fields 0 to 4 leads to the general path, as does an unknown field number.
            if (no < 5 && tag == boxformat::tag::integer) {
                ints[no] = r.readIntPayload();
                have[no] = true;
            } else if (no == 5 && tag == boxformat::tag::null) {
                // A repeated field keeps its last value, as in RecordFields, so a null after a map
                // has to clear the map.
                st.reset();
            } else if (no == 5 && tag == boxformat::tag::map) {
                st = r.readValueOfTag(tag);
            } else {
                return std::nullopt;
            }
        }
        // A missing integer is not reported here. Returning nullopt sends the record through the
        // table, where required() throws with the field's name.
        for (int k = 0; k < 5; ++k)
            if (!have[k]) return std::nullopt;
        // Stops at index 3 because field 4 is stored in 64 bits. An out-of-range value is left to
        // narrow() on the general path, which produces the message.
        for (int k = 0; k < 4; ++k)
            if (ints[k] < std::numeric_limits<int>::min() || ints[k] > std::numeric_limits<int>::max()) return std::nullopt;
        GameAction a;
        a.s = static_cast<int>(ints[0]);
        a.x = static_cast<int>(ints[1]);
        a.y = static_cast<int>(ints[2]);
        a.a = static_cast<int>(ints[3]);
        a.t = ints[4];
        if (st) {
            // A map with text keys and plain values; anything odd goes the general way.
            Json j = Json::object();
            for (const auto& [key, value] : st->as<ValueMap>()) {
                if (!key.is<QString>()) return std::nullopt;
                try {
                    j[key.as<QString>().toStdString()] = valueToJson(value);
                } catch (const StoreError&) {
                    return std::nullopt;  // a record inside
                }
            }
            a.st = std::move(j);
        }
        return a;
    }
};

// ---- MapData (1) ----

class MapDataCodec final : public TypedRecordCodec<MapData> {
public:
    QString typeName() const override { return QStringLiteral("MapData"); }

    void writeRecord(ValueWriter& w, const MapData& m) const override {
        w.writeFieldCount(15);
        w.writeFieldNumber(0), w.writeString(m.uuid);
        w.writeFieldNumber(1), w.writeString(m.bitmapBase64);
        w.writeFieldNumber(2), w.writeInt(m.mineCount);
        w.writeFieldNumber(3), w.writeDateTime(m.createdAt);
        w.writeFieldNumber(4), w.writeInt(m.level);
        w.writeFieldNumber(5), w.writeInt(m.width);
        w.writeFieldNumber(6), w.writeInt(m.height);
        w.writeFieldNumber(7), w.writeInt(m.firstClickX);
        w.writeFieldNumber(8), w.writeInt(m.firstClickY);
        w.writeFieldNumber(9), w.writeOptionalString(m.previousMapUuid);
        w.writeFieldNumber(10), w.writeBool(m.locked);
        w.writeFieldNumber(11), w.writeOptionalDateTime(m.lastSyncAt);
        w.writeFieldNumber(12), w.writeString(m.battlefrontUuid);
        w.writeFieldNumber(13), w.writeBool(false);
        w.writeFieldNumber(14), w.writeOptionalDateTime(m.completedAt);
    }

    MapData readRecord(ValueReader& r) const override {
        // The names stand in the order of the field numbers, so "level" at position 4 labels field
        // 4. They serve the error messages; the lookups below go by number.
        RecordFields f("MapData", {"uuid", "bitmapBase64", "mineCount", "createdAt", "level", "width", "height",
                                   "firstClickX", "firstClickY", "previousMapUuid", "locked", "lastSyncAt",
                                   "battlefrontUuid", "spareFlag", "completedAt"});
        f.read(r);
        MapData m;
        m.uuid = f.text(0);
        m.bitmapBase64 = f.text(1);
        m.mineCount = f.int32(2);
        m.createdAt = f.dateTime(3);
        m.level = f.int32(4);
        m.width = f.int32(5);
        m.height = f.int32(6);
        m.firstClickX = f.int32(7);
        m.firstClickY = f.int32(8);
        // Null or absent means "not set" here and for the other optional fields, whereas the text,
        // number and date fields above make the whole record fail when they are missing.
        m.previousMapUuid = f.optionalText(9);
        m.locked = f.booleanOr(10, false);
        m.lastSyncAt = f.optionalDateTime(11);
        m.battlefrontUuid = f.text(12);
        m.spareFlag = f.booleanOr(13, false);
        m.completedAt = f.optionalDateTime(14);
        return m;
    }

    // The inspection form also names the owning battlefront.
    Json toJson(const void* record) const override {
        // The pointer arrives untyped, so the cast is valid only if the caller passes a MapData,
        // the type this codec is for.
        const auto& m = *static_cast<const MapData*>(record);
        Json j = m.toJson();
        // The qualification is needed: inside this class a plain toJson would find the member
        // functions and hide the one in the namespace.
        j["battlefrontUuid"] = zelvar::toJson(m.battlefrontUuid);
        return j;
    }
};

// ---- GameRecord (2) ----

class GameRecordCodec final : public TypedRecordCodec<GameRecord> {
public:
    QString typeName() const override { return QStringLiteral("GameRecord"); }

    void writeRecord(ValueWriter& w, const GameRecord& g) const override {
        // Looked up once for the whole record, so that a long action list does not repeat the
        // search for each action.
        const auto [actionTypeId, actionCodec] = w.registry().byType(typeid(GameAction));
        w.writeFieldCount(12);
        w.writeFieldNumber(0), w.writeString(g.uuid());
        w.writeFieldNumber(1), w.writeString(g.mapUuid());
        w.writeFieldNumber(2), w.writeDateTime(g.startTime());
        w.writeFieldNumber(3), w.writeOptionalDateTime(g.endTime());
        w.writeFieldNumber(4), w.writeBool(g.isCompleted());
        w.writeFieldNumber(5), w.writeBool(g.isWin());
        w.writeFieldNumber(6), w.writeInt(g.durationSeconds());
        w.writeFieldNumber(7);
        // The list is laid out by hand as tag, 32-bit count and elements, which spares building a
        // Value for every action. The count must match the number of records the loop writes,
        // because readActions relies on it.
        w.writeByte(boxformat::tag::list);
        w.writeUint32(static_cast<std::uint32_t>(g.actions().size()));
        for (const GameAction& a : g.actions()) {
            if (!actionCodec) w.writeRecordOf(a);  // fails: GameAction is not registered
            w.writeRecordWith(actionTypeId, *actionCodec, &a);
        }
        w.writeFieldNumber(8), w.writeDateTime(g.lastModifiedTime());
        w.writeFieldNumber(9), w.writeInt(code(g.miningMethod()));
        w.writeFieldNumber(10), w.writeBool(g.locked());
        w.writeFieldNumber(11), w.writeOptionalDateTime(g.lastSyncAt());
    }

    GameRecord readRecord(ValueReader& r) const override {
        RecordFields f("GameRecord", {"uuid", "mapUuid", "startTime", "endTime", "isCompleted", "isWin",
                                      "durationSeconds", "actions", "lastModifiedTime", "miningMethod", "locked",
                                      "lastSyncAt"});
        std::vector<GameAction> actions;
        // Field 7 is taken by the callback and does not enter the table, so the getters would
        // report it as missing. If it is absent, the list stays empty; if it occurs twice, the
        // later list replaces the earlier one.
        f.read(r, [&](int no, ValueReader& in) {
            if (no != 7) return false;
            actions = readActions(f, in);
            return true;
        });
        const std::int64_t seconds = f.int64Or(6, 0);
        // Keeps the seconds small enough to be multiplied by a million within 64 bits: up to
        // 9223372036854 passes, in either direction. The test comes before the chrono value is
        // made.
        constexpr std::int64_t maxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000;
        if (seconds > maxSeconds || seconds < -maxSeconds) f.fail(6, QStringLiteral("is out of range (%1)").arg(seconds));
        // The initializers run from top to bottom, so when several fields are bad, the first one
        // in this order is the one reported.
        GameRecord::Init i{.uuid = f.text(0),
                           .mapUuid = f.text(1),
                           .startTime = f.dateTime(2),
                           .endTime = f.optionalDateTime(3),
                           .isCompleted = f.boolean(4),
                           .isWin = f.boolean(5),
                           .duration = std::chrono::seconds(seconds),
                           .actions = std::move(actions),
                           .lastModifiedTime = f.optionalDateTime(8),
                           .miningMethod = miningMethodFromCode(f.int64Or(9, 0)),
                           .locked = f.booleanOr(10, false),
                           .lastSyncAt = f.optionalDateTime(11)};
        return GameRecord(std::move(i));  // throws ArgumentError when the record breaks its checks
    }

private:
    // Field 7 read straight into GameActions, without a value per action.
    static std::vector<GameAction> readActions(const RecordFields& f, ValueReader& r) {
        std::vector<GameAction> actions;
        const std::uint8_t tag = r.readByte();
        // A null list counts as an empty one and is not an error.
        if (tag == boxformat::tag::null) return actions;
        if (tag != boxformat::tag::list) {
            r.readValueOfTag(tag);  // reads it (or fails on it) for the message below
            f.fail(7, QStringLiteral("is not a list"));
        }
        const std::uint32_t n = r.readUint32();
        // Each element takes at least its tag byte, so a count above the remaining bytes cannot be
        // met. Checking before reserve() keeps a damaged count, say 4000000000 with 100 bytes
        // left, from asking for a huge block of memory.
        if (n > r.remaining()) throw StoreError(QStringLiteral("Not enough bytes available."));
        actions.reserve(n);
        // Null when the type number is not registered or its codec is for another C++ type. The
        // loop then takes the slower way through Value for every element.
        const auto* codec = dynamic_cast<const TypedRecordCodec<GameAction>*>(r.registry().byTypeId(kGameActionTypeId));
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint8_t elementTag = r.readByte();
            // The tag of a record is the base plus its type number, which for GameAction's 101
            // gives 133. The tag is already consumed here, so readRecord starts at the field
            // count.
            if (codec && elementTag == boxformat::tag::recordBase + kGameActionTypeId) {
                actions.push_back(codec->readRecord(r));
                continue;
            }
            const Value v = r.readValueOfTag(elementTag);
            // An element decoded through Value is still accepted if it holds a GameAction; another
            // kind fails the whole list.
            const GameAction* a = v.recordAs<GameAction>();
            if (!a) f.fail(7, QStringLiteral("holds a %1 where a GameAction is expected").arg(QLatin1String(Value::kindName(v.kind()))));
            actions.push_back(*a);
        }
        return actions;
    }
};

// ---- UserSettings (3) ----

class UserSettingsCodec final : public TypedRecordCodec<UserSettings> {
public:
    QString typeName() const override { return QStringLiteral("UserSettings"); }

    void writeRecord(ValueWriter& w, const UserSettings& s) const override {
        // Covers fields 0 to 8 below and has to change together with them.
        w.writeFieldCount(9);
        w.writeFieldNumber(0), w.writeBool(s.showTimer);
        w.writeFieldNumber(1), w.writeBool(s.showActionCounter);
        w.writeFieldNumber(2), w.writeBool(s.showUnrevealedCounter);
        w.writeFieldNumber(3), w.writeInt(s.operationMode);
        w.writeFieldNumber(4), w.writeBool(s.autoAdjustBoardWidth);
        w.writeFieldNumber(5), w.writeInt(s.manualBoardWidth);
        w.writeFieldNumber(6), w.writeReal(s.boardScale);
        w.writeFieldNumber(7), w.writeString(s.languageCode);
        w.writeFieldNumber(8), w.writeBool(s.showMineCounter);
    }

    // No field is required: a record with a field count of 0 decodes to the defaults. That lets
    // settings stored with fewer fields still load, while a wrong kind or an integer out of range
    // throws.
    UserSettings readRecord(ValueReader& r) const override {
        RecordFields f("UserSettings", {"showTimer", "showActionCounter", "showUnrevealedCounter", "operationMode",
                                        "autoAdjustBoardWidth", "manualBoardWidth", "boardScale", "languageCode",
                                        "showMineCounter"});
        f.read(r);
        // The fallbacks come from a default-constructed object, so the defaults are kept in
        // UserSettings alone and need no copy here.
        const UserSettings d;
        UserSettings s;
        s.showTimer = f.booleanOr(0, d.showTimer);
        s.showActionCounter = f.booleanOr(1, d.showActionCounter);
        s.showUnrevealedCounter = f.booleanOr(2, d.showUnrevealedCounter);
        s.operationMode = f.int32Or(3, d.operationMode);
        s.autoAdjustBoardWidth = f.booleanOr(4, d.autoAdjustBoardWidth);
        s.manualBoardWidth = f.int32Or(5, d.manualBoardWidth);
        // Accepts an integer as well, so a stored 1 reads as 1.0.
        s.boardScale = f.realOr(6, d.boardScale);
        s.languageCode = f.optionalText(7).value_or(d.languageCode);
        s.showMineCounter = f.booleanOr(8, d.showMineCounter);
        return s;
    }
};

// ---- Battlefront (4) ----

class BattlefrontCodec final : public TypedRecordCodec<Battlefront> {
public:
    QString typeName() const override { return QStringLiteral("Battlefront"); }

    void writeRecord(ValueWriter& w, const Battlefront& b) const override {
        w.writeFieldCount(13);
        w.writeFieldNumber(0), w.writeString(b.uuid);
        w.writeFieldNumber(1), w.writeString(b.name);
        w.writeFieldNumber(2), w.writeOptionalString(b.description);
        w.writeFieldNumber(3), w.writeDateTime(b.createdAt);
        w.writeFieldNumber(4), w.writeDateTime(b.lastUpdated);
        w.writeFieldNumber(5), w.writeInt(b.latestLevel);
        w.writeFieldNumber(6), w.writeBool(b.isCompleted);
        w.writeFieldNumber(7), w.writeBool(b.locked);
        w.writeFieldNumber(8), w.writeOptionalDateTime(b.lastSyncAt);
        // Enumerations are stored as their numeric codes and turned back by the matching FromCode
        // functions in readRecord, so changing a code changes the meaning of stored boxes.
        w.writeFieldNumber(9), w.writeInt(code(b.origin));
        w.writeFieldNumber(10), w.writeInt(b.remoteLatestLevel);
        w.writeFieldNumber(11), w.writeOptionalString(b.remoteDeviceNickname);
        w.writeFieldNumber(12), w.writeInt(code(b.miningMethod));
    }

    Battlefront readRecord(ValueReader& r) const override {
        RecordFields f("Battlefront", {"uuid", "name", "description", "createdAt", "lastUpdated", "latestLevel",
                                       "isCompleted", "locked", "lastSyncAt", "origin", "remoteLatestLevel",
                                       "remoteDeviceNickname", "miningMethod"});
        f.read(r);
        // Fields 0, 1 and 3 to 6 must be present and not null. The rest have a fallback: nullopt
        // for the optional ones, false for the lock, and 0 for the codes and the remote level.
        Battlefront b;
        b.uuid = f.text(0);
        b.name = f.text(1);
        b.description = f.optionalText(2);
        b.createdAt = f.dateTime(3);
        b.lastUpdated = f.dateTime(4);
        b.latestLevel = f.int32(5);
        b.isCompleted = f.boolean(6);
        b.locked = f.booleanOr(7, false);
        b.lastSyncAt = f.optionalDateTime(8);
        // Read as 64 bits and passed on without narrowing, so the conversion function decides
        // about unusual codes. A missing field counts as code 0.
        b.origin = battlefrontOriginFromCode(f.int64Or(9, 0));
        b.remoteLatestLevel = f.int32Or(10, 0);
        b.remoteDeviceNickname = f.optionalText(11);
        b.miningMethod = battlefrontMiningMethodFromCode(f.int64Or(12, 0));
        return b;
    }
};

}  // namespace

// Makes new codec objects on each call and hands them out as shared pointers, so a registry can
// keep them after this list is gone. A new record type needs its entry here to reach both
// functions below.
std::vector<std::pair<int, std::shared_ptr<const RecordCodec>>> recordCodecs() {
    return {{kGameActionTypeId, std::make_shared<GameActionCodec>()},
            {kMapDataTypeId, std::make_shared<MapDataCodec>()},
            {kGameRecordTypeId, std::make_shared<GameRecordCodec>()},
            {kUserSettingsTypeId, std::make_shared<UserSettingsCodec>()},
            {kBattlefrontTypeId, std::make_shared<BattlefrontCodec>()}};
}

// The number given here is what the codecs above look up while reading and writing, so GameAction
// must be registered in the same registry before a GameRecord with actions is written.
void registerRecordCodecs(TypeRegistry& registry) {
    for (auto& [typeId, codec] : recordCodecs()) registry.registerCodec(typeId, codec);
}

void registerRecordCodecs(Store& store) {
    for (auto& [typeId, codec] : recordCodecs()) store.registerRecordType(typeId, codec);
}

}  // namespace zelvar
