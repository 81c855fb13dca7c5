/*
 * Converts values to JSON and JSON to values, each by recursion over lists and maps. The two are
 * not exact inverses: byte lists and typed lists become JSON arrays, which come back as general
 * lists, and records go out through their codec but are not rebuilt.
 */
#include "store/value_json.h"

#include <limits>

#include "store/store_error.h"
#include "store/type_registry.h"

namespace zelvar {

Json valueToJson(const Value& v, const TypeRegistry* registry) {
    using K = Value::Kind;
    switch (v.kind()) {
    case K::null: return nullptr;
    case K::integer: return v.as<std::int64_t>();
    case K::real: return v.as<double>();
    case K::boolean: return v.as<bool>();
    case K::string: return toJson(v.as<QString>());
    case K::bytes: {
        Json a = Json::array();
        // Without the cast, a byte of 0xFF would show as -1 instead of 255 where char is signed.
        for (char c : v.as<QByteArray>()) a.push_back(static_cast<unsigned char>(c));
        return a;
    }
    case K::intList: return Json(v.as<std::vector<std::int64_t>>());
    case K::realList: return Json(v.as<std::vector<double>>());
    case K::boolList: {
        Json a = Json::array();
        for (bool b : v.as<std::vector<bool>>()) a.push_back(b);
        return a;
    }
    case K::stringList: {
        Json a = Json::array();
        for (const auto& s : v.as<QStringList>()) a.push_back(s.toStdString());
        return a;
    }
    case K::list: {
        Json a = Json::array();
        for (const auto& e : v.as<ValueList>()) a.push_back(valueToJson(e, registry));
        return a;
    }
    case K::map: {
        Json o = Json::object();
        for (const auto& [key, value] : v.as<ValueMap>()) {
            // JSON member names are text, so a key of another kind is named by its own JSON form:
            // integer 1 becomes "1". Entries whose names coincide share one member, and the later
            // value stays.
            const std::string name = key.is<QString>() ? key.as<QString>().toStdString() : valueToJson(key, registry).dump();
            o[name] = valueToJson(value, registry);
        }
        return o;
    }
    case K::dateTime: return toJson(v.as<DateTime>());
    case K::bigInt: return v.as<BigIntText>().digits.toStdString();
    case K::record: {
        const auto& r = v.as<RecordRef>();
        // A null registry is accepted as long as no record turns up; the first record met then
        // throws.
        const RecordCodec* codec = registry && r.type ? registry->byType(*r.type).second : nullptr;
        if (!codec) throw StoreError(QStringLiteral("No codec to show a record as JSON."));
        return codec->toJson(r.data.get());
    }
    }
    return nullptr;
}

Value jsonToValue(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return Value();
    case Json::value_t::boolean: return Value(j.get<bool>());
    case Json::value_t::number_integer: return Value(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        // Unsigned numbers up to 2^63 - 1 stay integers; 9223372036854775808 and above become
        // doubles, as no signed 64-bit integer holds them.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Value(static_cast<std::int64_t>(u));
        return Value(static_cast<double>(u));
    }
    case Json::value_t::number_float: return Value(j.get<double>());
    case Json::value_t::string: return Value(QString::fromStdString(j.get<std::string>()));
    case Json::value_t::array: {
        ValueList l;
        l.reserve(j.size());
        for (const auto& e : j) l.push_back(jsonToValue(e));
        return Value(std::move(l));
    }
    case Json::value_t::object: {
        ValueMap m;
        m.reserve(j.size());
        for (const auto& [key, value] : j.items()) m.emplace_back(Value(QString::fromStdString(key)), jsonToValue(value));
        return Value(std::move(m));
    }
    case Json::value_t::binary: {
        const auto& b = j.get_binary();
        // Copies the bytes, so the result does not depend on the JSON value's lifetime; a binary
        // subtype is not kept.
        return Value(QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    }
    case Json::value_t::discarded: break;
    }
    // Reached for a discarded value, which becomes null.
    return Value();
}

}  // namespace zelvar
