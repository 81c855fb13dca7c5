/*
 * Typed lookups on a JSON object that throw TypeError naming the record and key. They share find,
 * which treats null like an absent key, and fail, which builds the message.
 */
#include "cloud/api/models/model_json.h"

#include "core/util/errors.h"

namespace zelvar::modeljson {
namespace {

// For "LevelTop", "items" and "an array" the text reads: LevelTop: key "items" is missing or not
// an array. Being noreturn, it lets callers use the value right after their check.
[[noreturn]] void fail(const char* record, const char* key, const char* expected) {
    throw TypeError(QStringLiteral("%1: key \"%2\" is missing or not %3")
                        .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected)));
}

// The pointer leads into the given object, so it holds only while that object lives unchanged.
const Json* find(const Json& object, const char* record, const char* key) {
    if (!object.is_object()) throw TypeError(QStringLiteral("%1: expected a JSON object").arg(QLatin1String(record)));
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

std::optional<DateTime> optionalDateTime(const Json& object, const char* record, const char* key) {
    const Json* v = find(object, record, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(record, key, "a date text or null");
    const auto d = DateTime::tryParse(v->get_ref<const std::string&>());
    if (!d) fail(record, key, "an ISO-8601 date");
    return d;
}

std::optional<std::int64_t> optionalInteger(const Json& object, const char* record, const char* key) {
    const Json* v = find(object, record, key);
    if (!v) return std::nullopt;
    // A number written as 3.0 is stored as floating point and refused.
    if (!v->is_number_integer()) fail(record, key, "an integer or null");
    return JsonReader(object, record).integer64(key);
}

const Json& requiredObject(const Json& object, const char* record, const char* key) {
    const Json* v = find(object, record, key);
    // The null test must come first, as the type test dereferences the pointer. The returned
    // reference points into the argument, so do not pass a temporary.
    if (!v || !v->is_object()) fail(record, key, "an object");
    return *v;
}

const Json& requiredArray(const Json& object, const char* record, const char* key) {
    const Json* v = find(object, record, key);
    if (!v || !v->is_array()) fail(record, key, "an array");
    return *v;
}

bool requiredBool(const Json& object, const char* record, const char* key) {
    const Json* v = find(object, record, key);
    // Takes only true or false; 0, 1 and "true" are refused.
    if (!v || !v->is_boolean()) fail(record, key, "a boolean");
    return v->get<bool>();
}

}  // namespace zelvar::modeljson
