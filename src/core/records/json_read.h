#pragma once
// Strict reading of the JSON forms: a missing key or a value of the wrong kind throws a
// TypeError that names the record and the key.
#include <QString>
#include <optional>

#include "core/records/json.h"
#include "core/util/date_time.h"

namespace zelvar {

class JsonReader {
public:
    JsonReader(const Json& object, const char* record);
    QString text(const char* key) const;
    int integer(const char* key) const;
    std::int64_t integer64(const char* key) const;
    DateTime dateTime(const char* key) const;
    // Absent or null gives nullopt; any other kind than the expected one throws.
    std::optional<QString> optionalText(const char* key) const;
    std::optional<bool> optionalBool(const char* key) const;
    std::optional<Json> optionalObject(const char* key) const;
    std::optional<std::int64_t> optionalInteger64(const char* key) const;
    std::optional<DateTime> optionalDateTime(const char* key) const;
    // A required key whose value must be an object, an array or a boolean.
    const Json& object(const char* key) const;
    const Json& array(const char* key) const;
    bool boolean(const char* key) const;

private:
    const Json& required(const char* key) const;
    [[noreturn]] void fail(const char* key, const char* expected) const;
    const Json& _j;
    const char* _record;
};

// The JSON type of a value for log lines ("object", "array", "string", "number", ...).
inline QString jsonTypeName(const Json& v) { return QString::fromLatin1(v.type_name()); }
// A value as compact JSON text, for log lines.
inline QString compactJson(const Json& v) { return QString::fromStdString(v.dump()); }

}  // namespace zelvar
