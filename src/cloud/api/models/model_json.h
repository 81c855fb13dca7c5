#pragma once
// Reading helpers of the remote models, beyond the strict JsonReader of the records.
#include <QString>
#include <optional>

#include "core/records/json.h"
#include "core/records/json_read.h"
#include "core/util/date_time.h"

namespace zelvar::modeljson {

// The JSON type of a value for debug lines ("object", "array", "string", "number", ...).
inline QString typeName(const Json& v) { return QString::fromLatin1(v.type_name()); }

// Compact JSON text of a value.
inline QString compact(const Json& v) { return QString::fromStdString(v.dump()); }

// Absent or null gives nothing; a text that parses gives the date; anything else throws TypeError.
std::optional<DateTime> optionalDateTime(const Json& object, const char* record, const char* key);
// Absent or null gives nothing; an integer gives its value; anything else throws TypeError.
std::optional<std::int64_t> optionalInteger(const Json& object, const char* record, const char* key);
// The value of a required key that must be an object or an array.
const Json& requiredObject(const Json& object, const char* record, const char* key);
const Json& requiredArray(const Json& object, const char* record, const char* key);
bool requiredBool(const Json& object, const char* record, const char* key);

inline Json optionalToJson(const std::optional<QString>& v) { return v ? Json(toUtf8(*v)) : Json(nullptr); }

}  // namespace zelvar::modeljson
