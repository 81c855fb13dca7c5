/*
 * Looks up keys in one JSON object and returns typed values, or throws TypeError through fail().
 * Scalar getters for required keys start from required(), which treats null like a missing key.
 * The optional getters turn those two cases into nullopt but still refuse a value of the wrong
 * kind, so bad data is not mistaken for absent data.
 */
#include "core/records/json_read.h"

#include <limits>

#include "core/util/errors.h"

namespace zelvar {

// The reader keeps a reference to the object and the pointer to the record name, so both must
// outlive it.
JsonReader::JsonReader(const Json& object, const char* record) : _j(object), _record(record) {
    if (!_j.is_object())
        throw TypeError(QStringLiteral("%1: expected a JSON object").arg(QLatin1String(_record)));
}

// Never returns, which is why callers use the value right after a failed test without a return. A
// message reads: GameAction: key "s" is missing or not an integer.
void JsonReader::fail(const char* key, const char* expected) const {
    throw TypeError(QStringLiteral("%1: key \"%2\" is missing or not %3")
                        .arg(QLatin1String(_record), QLatin1String(key), QLatin1String(expected)));
}

const Json& JsonReader::required(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || it->is_null()) fail(key, "present");
    return *it;
}

QString JsonReader::text(const char* key) const {
    const Json& v = required(key);
    if (!v.is_string()) fail(key, "a text");
    return QString::fromStdString(v.get_ref<const std::string&>());
}

// Floating-point numbers are refused, even 5.0.
std::int64_t JsonReader::integer64(const char* key) const {
    const Json& v = required(key);
    if (v.is_number_integer()) {
        // An unsigned value above the signed maximum would turn negative in the conversion below:
        // 9223372036854775808 is one too many.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fail(key, "an integer in range");
        return v.get<std::int64_t>();
    }
    fail(key, "an integer");
}

// Narrows only after the range test; with a 32-bit int, 3000000000 throws instead of wrapping.
int JsonReader::integer(const char* key) const {
    const std::int64_t v = integer64(key);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) fail(key, "an integer in range");
    return static_cast<int>(v);
}

DateTime JsonReader::dateTime(const char* key) const {
    const Json& v = required(key);
    if (!v.is_string()) fail(key, "a date text");
    const auto d = DateTime::tryParse(v.get_ref<const std::string&>());
    if (!d) fail(key, "an ISO-8601 date");
    return *d;
}

std::optional<QString> JsonReader::optionalText(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) fail(key, "a text or null");
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<bool> JsonReader::optionalBool(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) fail(key, "a boolean or null");
    return it->get<bool>();
}

std::optional<Json> JsonReader::optionalObject(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || it->is_null()) return std::nullopt;
    if (!it->is_object()) fail(key, "an object or null");
    return *it;
}

// Hands over to integer64 once the kind is known, so the range test applies here too.
std::optional<std::int64_t> JsonReader::optionalInteger64(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) fail(key, "an integer or null");
    return integer64(key);
}

// A text that does not parse as a date throws; it does not count as absent.
std::optional<DateTime> JsonReader::optionalDateTime(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) fail(key, "a date text or null");
    const auto d = DateTime::tryParse(it->get_ref<const std::string&>());
    if (!d) fail(key, "an ISO-8601 date");
    return d;
}

// Null is not an object, so it fails with the same message as a missing key. The result refers
// into the caller's JSON and is valid only as long as that is; array() works the same way.
const Json& JsonReader::object(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || !it->is_object()) fail(key, "an object");
    return *it;
}

const Json& JsonReader::array(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || !it->is_array()) fail(key, "an array");
    return *it;
}

// Numbers do not stand in for booleans: 0 and 1 throw.
bool JsonReader::boolean(const char* key) const {
    const auto it = _j.find(key);
    if (it == _j.end() || !it->is_boolean()) fail(key, "a boolean");
    return it->get<bool>();
}

}  // namespace zelvar
