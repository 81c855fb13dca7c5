#pragma once
// One battlefront upload as the game sends it, read strictly, and the checks every stored map
// and game record passes: a map fits its level and spares its first click, and a record
// replayed under the game's rules on its map ends the way it claims.
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/records/board.h"
#include "core/records/game_action.h"
#include "core/records/json.h"
#include "core/records/map_data.h"

namespace zelvar::server {

// A request the service refuses; `message` goes back to the client (status 400).
class BadRequest : public std::runtime_error {
public:
    explicit BadRequest(const QString& message) : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

struct UploadLimits {
    int maxMaps = 2000;
    int maxRecords = 5000;
    int maxActions = 1000;  // the game never uploads a record with more
    int maxNameLength = 200;
    int maxDescriptionLength = 5000;
    int maxLevel = 100000;
    int maxDepth = 32;  // of the JSON text's objects and arrays
};

struct UploadBattlefront {
    QString uuid, name;
    std::optional<QString> description;
    QString createdAt, lastUpdated;  // as sent, checked to be dates
    int latestLevel = 0;
    bool isCompleted = false;
    int miningMethod = 0;
};

struct UploadMap {
    QString uuid, bitmapBase64;
    int mineCount = 0, level = 0, width = 0, height = 0, firstClickX = 0, firstClickY = 0;
    QString createdAt, completedAt;
    std::optional<QString> previousMapUuid;
};

struct UploadRecord {
    QString uuid, mapUuid, startTime;
    std::optional<QString> endTime;
    bool isCompleted = false, isWin = false;
    std::int64_t durationSeconds = 0;
    int miningMethod = 0;
    std::vector<GameAction> actions;
    Json actionsJson;  // null when the actions came in the game's own form: actionsText() writes them again
    // The actions as JSON text, as they are stored.
    std::string actionsText() const;
};

struct Upload {
    UploadBattlefront battlefront;
    std::vector<UploadMap> maps;
    std::vector<UploadRecord> records;
    bool isPartial = false;
};

// An identifier the service stores and names in its messages: 8 to 64 hex digits and hyphens.
bool isEntityUuid(const QString& text);

// Reads the body of POST /battlefront; throws BadRequest naming what is wrong. The records'
// actions are moved out of `body` (pass it with std::move when it is no longer needed).
Upload parseUpload(Json body, const UploadLimits& limits = {});

// Whether a JSON text nests its objects and arrays at most `limit` deep; deeper texts are
// refused (with tooDeep's message) before a parser sees them.
bool jsonNestingWithin(const char* begin, const char* end, int limit);
QString tooDeep(int limit);

// As parseUpload, from the body's text. The actions, nearly all of an upload, are read straight
// into the records when each is in the form the game writes (keys s, x, y, a, t and perhaps st,
// in that order, integers); any other text is read as a whole document and goes through
// parseUpload. Throws BadRequest for a body that is not JSON or nests deeper than
// limits.maxDepth.
Upload parseUploadText(const char* begin, const char* end, const UploadLimits& limits = {});

// The reason a map cannot be stored, or nothing when it is sound.
std::optional<QString> checkMap(const UploadMap& map);

// The outcome of replaying a record on its map.
struct ReplayOutcome {
    GameState::Value gameState = GameState::Ready;
    bool usedFlags = false;
};

// The map as the engine takes it.
MapData mapData(const UploadMap& map);

// Replays the record's actions on the map with the game's rules. Throws BadRequest (without the
// record's name) when an action is not one the game could have recorded.
ReplayOutcome replayRecord(const UploadRecord& record, const UploadMap& map);

// The reason a record cannot be stored (its replay disagrees with what it claims), or nothing.
std::optional<QString> checkRecord(const UploadRecord& record, const UploadMap& map);

// The SHA-256 (hex) of everything checkRecord reads: the record's fields, each action, and the
// map's layout, in a fixed binary form (independent of the JSON's spacing and key order), under
// the version of the check. Stored with each record; a record uploaded again whose digest equals
// the stored one passed this same check before and is not replayed again. Raise
// kRecordCheckVersion whenever checkRecord or the replay changes what they accept, or the
// digest's form changes, so that every stored record is checked again under the new rules.
inline constexpr int kRecordCheckVersion = 2;
QString recordCheckDigest(const UploadRecord& record, const UploadMap& map);

}  // namespace zelvar::server
