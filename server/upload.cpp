#include "upload.h"

#include <QSet>
#include <QtEndian>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "core/game/constants.h"
#include "core/records/enums.h"
#include "core/records/json_read.h"
#include "core/records/map_data.h"
#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/errors.h"
#include "engine/record_replay.h"
#include "upload_scanner.h"

namespace zelvar::server {
namespace {

constexpr int kWidth = kBoardWidth, kHeight = kBoardHeight;

QString dateText(const JsonReader& r, const char* key) {
    QString text = r.text(key);
    // A text that does not read as a date is refused with the reader's own message.
    if (!DateTime::isWellFormed(text.toStdString())) (void)r.dateTime(key);
    return text;
}

std::optional<QString> optionalDateText(const Json& j, const char* record, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    const JsonReader r(j, record);
    return dateText(r, key);
}

bool optionalBool(const Json& j, const char* record, const char* key, bool fallback) {
    const auto v = JsonReader(j, record).optionalBool(key);
    return v.value_or(fallback);
}

QString uuidField(const JsonReader& r, const char* key, const char* what) {
    const QString v = r.text(key);
    if (!isEntityUuid(v))
        throw BadRequest(
            QStringLiteral("%1: \"%2\" is not an identifier").arg(QLatin1String(what), QLatin1String(key)));
    return v;
}

template <typename J>
J& requiredArray(J& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_array())
        throw BadRequest(QStringLiteral("upload: \"%1\" is missing or not an array").arg(QLatin1String(key)));
    return *it;
}

UploadBattlefront readBattlefront(const Json& j, const UploadLimits& limits) {
    const char* rec = "battlefront";
    const JsonReader r(j, rec);
    UploadBattlefront b;
    b.uuid = uuidField(r, "uuid", rec);
    b.name = r.text("name");
    if (b.name.size() > limits.maxNameLength)
        throw BadRequest(QStringLiteral("battlefront %1: the name is longer than %2 characters")
                             .arg(b.uuid)
                             .arg(limits.maxNameLength));
    b.description = r.optionalText("description");
    if (b.description && b.description->size() > limits.maxDescriptionLength)
        throw BadRequest(QStringLiteral("battlefront %1: the description is longer than %2 characters")
                             .arg(b.uuid)
                             .arg(limits.maxDescriptionLength));
    b.createdAt = dateText(r, "createdAt");
    b.lastUpdated = dateText(r, "lastUpdated");
    b.latestLevel = r.integer("latestLevel");
    if (b.latestLevel < -15 || b.latestLevel > limits.maxLevel)
        throw BadRequest(QStringLiteral("battlefront %1: latestLevel is out of range").arg(b.uuid));
    b.isCompleted = optionalBool(j, rec, "isCompleted", false);
    const auto method = j.find("miningMethod");
    b.miningMethod = method == j.end() || method->is_null() ? 0 : r.integer("miningMethod");
    if (b.miningMethod < 0 || b.miningMethod > 2) b.miningMethod = 0;
    return b;
}

UploadMap readMap(const Json& j, const UploadLimits& limits) {
    const char* rec = "map";
    const JsonReader r(j, rec);
    UploadMap m;
    m.uuid = uuidField(r, "uuid", rec);
    m.bitmapBase64 = r.text("bitmapBase64");
    if (m.bitmapBase64.size() > 1000) throw BadRequest(QStringLiteral("map %1: the bitmap is too long").arg(m.uuid));
    m.mineCount = r.integer("mineCount");
    m.level = r.integer("level");
    if (m.level < -15 || m.level > limits.maxLevel)
        throw BadRequest(QStringLiteral("map %1: level is out of range").arg(m.uuid));
    m.width = r.integer("width");
    m.height = r.integer("height");
    m.firstClickX = r.integer("firstClickX");
    m.firstClickY = r.integer("firstClickY");
    m.createdAt = dateText(r, "createdAt");
    const auto completed = optionalDateText(j, rec, "completedAt");
    if (!completed)
        throw BadRequest(
            QStringLiteral("map %1: only completed maps are uploaded (completedAt is missing)").arg(m.uuid));
    m.completedAt = *completed;
    m.previousMapUuid = r.optionalText("previousMapUuid");
    if (m.previousMapUuid && !isEntityUuid(*m.previousMapUuid))
        throw BadRequest(QStringLiteral("map %1: previousMapUuid is not an identifier").arg(m.uuid));
    return m;
}

// An action as the game writes it (s, x, y, a, t and perhaps st, each once, integers in range,
// st an object or null) in one pass over its keys; false leaves any other form, and every fault,
// to the strict reader.
bool readPlainAction(const Json& j, GameAction& action) {
    if (!j.is_object() || j.size() < 5 || j.size() > 6) return false;
    unsigned seen = 0;
    for (const auto& [key, v] : j.items()) {
        if (key.size() == 2 && key[0] == 's' && key[1] == 't') {
            if (seen & 32) return false;
            seen |= 32;
            if (v.is_object())
                action.st = v;
            else if (!v.is_null())
                return false;
            continue;
        }
        if (key.size() != 1 || !v.is_number_integer()) return false;
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false;
        const std::int64_t n = v.get<std::int64_t>();
        const bool fitsInt = n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
        unsigned bit = 0;
        switch (key[0]) {
            case 's': bit = 1, action.s = int(n); break;
            case 'x': bit = 2, action.x = int(n); break;
            case 'y': bit = 4, action.y = int(n); break;
            case 'a': bit = 8, action.a = int(n); break;
            case 't': bit = 16, action.t = n; break;
            default: return false;
        }
        if ((seen & bit) || (bit != 16 && !fitsInt)) return false;
        seen |= bit;
    }
    return (seen & 31) == 31;
}

UploadRecord readRecord(Json& j, const UploadLimits& limits, std::vector<GameAction>* read = nullptr) {
    const char* rec = "record";
    const JsonReader r(j, rec);
    UploadRecord g;
    g.uuid = uuidField(r, "uuid", rec);
    g.mapUuid = uuidField(r, "mapUuid", rec);
    g.startTime = dateText(r, "startTime");
    g.endTime = optionalDateText(j, rec, "endTime");
    g.isCompleted = optionalBool(j, rec, "isCompleted", false);
    g.isWin = optionalBool(j, rec, "isWin", false);
    g.durationSeconds = r.integer64("durationSeconds");
    const auto method = j.find("miningMethod");
    g.miningMethod = method == j.end() || method->is_null() ? 0 : r.integer("miningMethod");
    const auto actions = j.find("actions");
    if (actions == j.end() || !actions->is_array())
        throw BadRequest(QStringLiteral("record %1: \"actions\" is missing or not an array").arg(g.uuid));
    if (read) {
        // Read already, in the game's own form; the array in `j` was left empty.
        if (int(read->size()) > limits.maxActions)
            throw BadRequest(QStringLiteral("record %1: more than %2 actions").arg(g.uuid).arg(limits.maxActions));
        g.actions = std::move(*read);
    } else if (int(actions->size()) > limits.maxActions)
        throw BadRequest(QStringLiteral("record %1: more than %2 actions").arg(g.uuid).arg(limits.maxActions));
    if (!read) g.actions.reserve(actions->size());
    for (const Json& a : *actions) {
        GameAction action;
        if (readPlainAction(a, action)) {
            g.actions.push_back(std::move(action));
            continue;
        }
        const JsonReader ar(a, "action");
        action.s = ar.integer("s");
        action.x = ar.integer("x");
        action.y = ar.integer("y");
        action.a = ar.integer("a");  // the raw code: an unknown one is refused by the replay
        action.t = ar.integer64("t");
        action.st = ar.optionalObject("st");
        g.actions.push_back(action);
    }
    if (!read) g.actionsJson = std::move(*actions);
    const auto total = j.find("totalActions");
    if (total != j.end() && !total->is_null()) {
        const int claimed = r.integer("totalActions");
        const int derived = g.actions.empty() ? 0 : int(g.actions.size()) - 1;
        if (claimed != derived)
            throw BadRequest(QStringLiteral("record %1: totalActions %2 does not match its %3 actions")
                                 .arg(g.uuid)
                                 .arg(claimed)
                                 .arg(g.actions.size()));
    }
    return g;
}


Upload readUpload(Json body, const UploadLimits& limits, std::vector<std::vector<GameAction>>* actions);

}  // namespace

bool isEntityUuid(const QString& text) {
    if (text.size() < 8 || text.size() > 64) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex && u != '-') return false;
    }
    return true;
}

bool jsonNestingWithin(const char* begin, const char* end, int limit) {
    // A text whose string stays open is not refused here: the parser refuses it.
    return !walkBrackets(begin, end, limit, false).tooDeep;
}

QString tooDeep(int limit) {
    return QStringLiteral("请求格式错误: JSON nested deeper than %1").arg(limit);
}

Upload parseUpload(Json body, const UploadLimits& limits) {
    return readUpload(std::move(body), limits, nullptr);
}

Upload parseUploadText(const char* begin, const char* end, const UploadLimits& limits) {
    std::vector<std::vector<GameAction>> actions;
    std::optional<std::string> rest = takeOutGameActions(begin, end, limits.maxDepth, actions);
    if (!rest && !jsonNestingWithin(begin, end, limits.maxDepth)) throw BadRequest(tooDeep(limits.maxDepth));
    Json body;
    try {
        body = rest ? Json::parse(*rest) : Json::parse(begin, end);
    } catch (const Json::exception&) {
        throw BadRequest(QStringLiteral("请求格式错误: the body is not JSON"));
    }
    return readUpload(std::move(body), limits, rest ? &actions : nullptr);
}

std::string UploadRecord::actionsText() const {
    if (!actionsJson.is_null()) return actionsJson.dump();
    std::string text;
    writeGameActions(actions, text);
    return text;
}

namespace {

Upload readUpload(Json body, const UploadLimits& limits, std::vector<std::vector<GameAction>>* actions) {
    try {
        if (!body.is_object()) throw BadRequest(QStringLiteral("upload: the body is not a JSON object"));
        const auto bf = body.find("battlefront");
        if (bf == body.end() || !bf->is_object())
            throw BadRequest(QStringLiteral("upload: \"battlefront\" is missing or not an object"));
        Upload u;
        u.battlefront = readBattlefront(*bf, limits);
        const Json& maps = requiredArray(body, "maps");
        Json& records = requiredArray(body, "records");
        if (int(maps.size()) > limits.maxMaps)
            throw BadRequest(QStringLiteral("upload: more than %1 maps").arg(limits.maxMaps));
        if (int(records.size()) > limits.maxRecords)
            throw BadRequest(QStringLiteral("upload: more than %1 records").arg(limits.maxRecords));
        QSet<QString> seen{u.battlefront.uuid};
        for (const Json& m : maps) {
            u.maps.push_back(readMap(m, limits));
            if (seen.contains(u.maps.back().uuid))
                throw BadRequest(QStringLiteral("upload: the identifier %1 appears twice").arg(u.maps.back().uuid));
            seen.insert(u.maps.back().uuid);
        }
        std::size_t index = 0;
        for (Json& g : records) {
            u.records.push_back(readRecord(g, limits, actions ? &actions->at(index++) : nullptr));
            if (seen.contains(u.records.back().uuid))
                throw BadRequest(QStringLiteral("upload: the identifier %1 appears twice").arg(u.records.back().uuid));
            seen.insert(u.records.back().uuid);
        }
        const auto partial = body.find("isPartial");
        if (partial != body.end() && !partial->is_null()) {
            if (!partial->is_boolean()) throw BadRequest(QStringLiteral("upload: \"isPartial\" is not a boolean"));
            u.isPartial = partial->get<bool>();
        }
        return u;
    } catch (const TypeError& e) {
        throw BadRequest(e.message());
    }
}

}  // namespace

std::optional<QString> checkMap(const UploadMap& m) {
    const QString name = QStringLiteral("map %1 refused: ").arg(m.uuid);
    if (m.width != kWidth || m.height != kHeight) return name + QStringLiteral("the board is not 16 by 30");
    const int expected = Constants::calculateMineCount(m.level);
    if (m.mineCount != expected)
        return name + QStringLiteral("level %1 has %2 mines, not %3").arg(m.level).arg(expected).arg(m.mineCount);
    const auto bytes = base64::decode(m.bitmapBase64);
    if (!bytes || bytes->size() != (kWidth * kHeight + 7) / 8)
        return name + QStringLiteral("the mine bitmap is not 60 bytes of Base64");
    const std::vector<bool> mines = MapData::decodeBitmap(*bytes, kWidth, kHeight);
    int count = 0;
    for (bool b : mines) count += b ? 1 : 0;
    if (count != std::min(expected, kWidth * kHeight))
        return name + QStringLiteral("the bitmap holds %1 mines, not %2").arg(count).arg(expected);
    if (!isOnBoard(m.firstClickX, m.firstClickY))
        return name + QStringLiteral("the first click is outside the board");
    // The generator keeps the first click and its neighbours free while there is room.
    if (expected <= kWidth * kHeight - 9) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = m.firstClickX + dx, y = m.firstClickY + dy;
                if (isOnBoard(x, y) && mines[std::size_t(y * kWidth + x)])
                    return name + QStringLiteral("a mine lies at or beside the first click");
            }
    }
    return std::nullopt;
}

MapData mapData(const UploadMap& map) {
    MapData data;
    data.uuid = map.uuid;
    data.bitmapBase64 = map.bitmapBase64;
    data.mineCount = map.mineCount;
    data.level = map.level;
    data.firstClickX = map.firstClickX;
    data.firstClickY = map.firstClickY;
    return data;
}

ReplayOutcome replayRecord(const UploadRecord& record, const UploadMap& map) {
    // What an action may hold is checked here; what it does is the game's own rules.
    RecordReplay replay(mapData(map));
    bool started = false;
    for (std::size_t i = 0; i < record.actions.size(); ++i) {
        const GameAction& a = record.actions[i];
        const auto refuse = [i](const QString& reason) {
            return BadRequest(QStringLiteral("action %1: ").arg(i + 1) + reason);
        };
        if (a.s != int(i) + 1) throw refuse(QStringLiteral("sequence number %1 out of order").arg(a.s));
        if (a.t < 0) throw refuse(QStringLiteral("negative time"));
        if (a.a < 0 || a.a > 4) throw refuse(QStringLiteral("unknown action code %1").arg(a.a));
        const ActionType type = actionTypeFromCode(a.a);
        if (type == ActionType::longPressStart) continue;
        if (type == ActionType::changeSettings) {
            if (a.st) {
                const auto it = a.st->find("operationMode");
                if (it != a.st->end() && !it->is_null() &&
                    (!it->is_number_integer() || (it->get<std::int64_t>() != OperationMode::Reveal &&
                                                  it->get<std::int64_t>() != OperationMode::Flag)))
                    throw refuse(QStringLiteral("operation mode is neither 0 nor 1"));
            }
            replay.apply(a);
            continue;
        }
        if (!isOnBoard(a.x, a.y)) throw refuse(QStringLiteral("the cell is outside the board"));
        if (replay.gameState() != GameState::Playing) throw refuse(QStringLiteral("a click after the game ended"));
        if (!started) {
            if (a.x != map.firstClickX || a.y != map.firstClickY)
                throw refuse(QStringLiteral("the first click is not the one the map was made for"));
            started = true;
        }
        replay.apply(a);
    }
    return {started ? GameState::Value(replay.gameState()) : GameState::Ready, replay.placedFlags()};
}

std::optional<QString> checkRecord(const UploadRecord& g, const UploadMap& map) {
    const QString name = QStringLiteral("record %1 refused: ").arg(g.uuid);
    if (g.isWin && !g.isCompleted) return name + QStringLiteral("a win that is not completed");
    if (g.isCompleted && !g.endTime) return name + QStringLiteral("completed without an end time");
    if (g.durationSeconds < 0) return name + QStringLiteral("negative playing time");
    if (g.endTime && DateTime::parse(g.endTime->toStdString()).isBefore(DateTime::parse(g.startTime.toStdString())))
        return name + QStringLiteral("it ends before it starts");
    if (g.miningMethod != int(MiningMethod::blind) && g.miningMethod != int(MiningMethod::flag))
        return name + QStringLiteral("unknown mining method");
    ReplayOutcome outcome;
    try {
        outcome = replayRecord(g, map);
    } catch (const BadRequest& e) {
        return name + e.message;
    }
    if (g.isWin && outcome.gameState != GameState::Won)
        return name + QStringLiteral("it claims a win that its actions do not make");
    if (!g.isWin && outcome.gameState == GameState::Won && g.isCompleted)
        return name + QStringLiteral("its actions win but it claims a loss");
    if (g.isCompleted && !g.isWin && outcome.gameState != GameState::Lost)
        return name + QStringLiteral("it claims a loss that its actions do not make");
    if (!g.isCompleted && (outcome.gameState == GameState::Won || outcome.gameState == GameState::Lost))
        return name + QStringLiteral("its actions end the game but it is not completed");
    if (g.miningMethod == int(MiningMethod::blind) && outcome.usedFlags)
        return name + QStringLiteral("it claims blind play but flags cells");
    return std::nullopt;
}

namespace {

// What a digest reads, gathered in a small buffer on its way into the digest.
class DigestInput {
public:
    void append(const char* data, std::size_t size) {
        if (_used + size > sizeof _buffer) {
            _digest.add(_buffer, _used);
            _used = 0;
            if (size > sizeof _buffer) return _digest.add(data, size);
        }
        std::memcpy(_buffer + _used, data, size);
        _used += size;
    }
    // A signed integer in as few bytes as it needs (zigzag, then seven bits a byte, the high bit
    // set on every byte but the last): each ends where its last byte says, so a sequence of them
    // reads back one way only.
    void appendVarint(std::int64_t v) {
        if (_used + 10 > sizeof _buffer) {
            _digest.add(_buffer, _used);
            _used = 0;
        }
        std::uint64_t u = (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63);
        while (u >= 0x80) {
            _buffer[_used++] = char(u | 0x80);
            u >>= 7;
        }
        _buffer[_used++] = char(u);
    }
    QByteArray finish() {
        _digest.add(_buffer, _used);
        return _digest.finish();
    }

private:
    crypto::Sha256 _digest;
    char _buffer[8192];
    std::size_t _used = 0;
};

// Fixed-width integers and length-prefixed texts: no two different inputs give the same bytes.
void putInt(DigestInput& out, std::int64_t v) {
    char bytes[8];
    qToLittleEndian<std::int64_t>(v, bytes);
    out.append(bytes, 8);
}
void putText(DigestInput& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    putInt(out, utf8.size());
    out.append(utf8.constData(), std::size_t(utf8.size()));
}
void putOptionalText(DigestInput& out, const std::optional<QString>& text) {
    putInt(out, text ? 1 : 0);
    if (text) putText(out, *text);
}

}  // namespace

QString recordCheckDigest(const UploadRecord& g, const UploadMap& m) {
    DigestInput out;
    out.append("zelvar record check\n", 20);
    putInt(out, kRecordCheckVersion);
    putText(out, g.uuid);
    putText(out, g.mapUuid);
    putText(out, g.startTime);
    putOptionalText(out, g.endTime);
    putInt(out, g.isCompleted);
    putInt(out, g.isWin);
    putInt(out, g.durationSeconds);
    putInt(out, g.miningMethod);
    putInt(out, std::int64_t(g.actions.size()));
    // The actions, nearly all of what the digest reads, in their short form.
    for (const GameAction& a : g.actions) {
        out.appendVarint(a.s);
        out.appendVarint(a.x);
        out.appendVarint(a.y);
        out.appendVarint(a.a);
        out.appendVarint(a.t);
        out.appendVarint(a.st ? 1 : 0);
        if (a.st) putText(out, QString::fromStdString(a.st->dump()));
    }
    putText(out, m.uuid);
    putText(out, m.bitmapBase64);
    putInt(out, m.mineCount);
    putInt(out, m.level);
    putInt(out, m.width);
    putInt(out, m.height);
    putInt(out, m.firstClickX);
    putInt(out, m.firstClickY);
    return QString::fromLatin1(out.finish().toHex());
}

}  // namespace zelvar::server
