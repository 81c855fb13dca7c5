#pragma once
// A value as a box stores it: one of the kinds of the typed-value tags (box_format.h), or a
// record of a registered type. Records are held by shared pointer to an immutable copy, so
// values copy cheaply however large the record.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <concepts>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "core/util/date_time.h"

namespace zelvar {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::vector<std::pair<Value, Value>>;  // entries in insertion order

// The decimal text of an integer too large for the other kinds (read, never written by us).
struct BigIntText {
    QString digits;
    bool operator==(const BigIntText&) const = default;
};

// A record of some registered type, type-erased.
struct RecordRef {
    const std::type_info* type = nullptr;
    std::shared_ptr<const void> data;
    bool (*equal)(const void*, const void*) = nullptr;
    bool operator==(const RecordRef& o) const {
        return type == o.type && (data == o.data || (type && *type == *o.type && equal(data.get(), o.data.get())));
    }
};

class Value {
public:
    enum class Kind { null, integer, real, boolean, string, bytes, intList, realList, boolList, stringList, list, map, dateTime, bigInt, record };

    Value() = default;
    Value(std::nullptr_t) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Value(I v) : _v(static_cast<std::int64_t>(v)) {}
    Value(double v) : _v(v) {}
    Value(bool v) : _v(v) {}
    Value(QString v) : _v(std::move(v)) {}
    Value(const char* utf8) : _v(QString::fromUtf8(utf8)) {}
    Value(QByteArray v) : _v(std::move(v)) {}
    Value(std::vector<std::int64_t> v) : _v(std::move(v)) {}
    Value(std::vector<double> v) : _v(std::move(v)) {}
    Value(std::vector<bool> v) : _v(std::move(v)) {}
    Value(QStringList v) : _v(std::move(v)) {}
    Value(ValueList v) : _v(std::move(v)) {}
    Value(ValueMap v) : _v(std::move(v)) {}
    Value(DateTime v) : _v(v) {}
    Value(BigIntText v) : _v(std::move(v)) {}
    Value(RecordRef v) : _v(std::move(v)) {}

    template <typename T>
    static Value record(T r) {
        return Value(RecordRef{&typeid(T), std::make_shared<const T>(std::move(r)),
                               [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); }});
    }

    Kind kind() const { return static_cast<Kind>(_v.index()); }
    bool isNull() const { return kind() == Kind::null; }
    static const char* kindName(Kind k);

    template <typename T>
    bool is() const { return std::holds_alternative<T>(_v); }
    // Throws std::bad_variant_access for another kind.
    template <typename T>
    const T& as() const { return std::get<T>(_v); }
    template <typename T>
    const T* getIf() const { return std::get_if<T>(&_v); }

    // The record when this value holds a T, else nullptr.
    template <typename T>
    const T* recordAs() const {
        const auto* r = std::get_if<RecordRef>(&_v);
        return r && r->type && *r->type == typeid(T) ? static_cast<const T*>(r->data.get()) : nullptr;
    }
    template <typename T>
    std::shared_ptr<const T> recordPtr() const {
        const auto* r = std::get_if<RecordRef>(&_v);
        if (!r || !r->type || *r->type != typeid(T)) return nullptr;
        return std::static_pointer_cast<const T>(r->data);
    }

    bool operator==(const Value& o) const;

private:
    using Variant = std::variant<std::monostate, std::int64_t, double, bool, QString, QByteArray, std::vector<std::int64_t>,
                                 std::vector<double>, std::vector<bool>, QStringList, ValueList, ValueMap, DateTime,
                                 BigIntText, RecordRef>;
    Variant _v;
};

}  // namespace zelvar
