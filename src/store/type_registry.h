#pragma once
// Record types a box can hold: each has a type number t (0..223, stored as tag 32 + t) and a
// codec that writes and reads its fields. Types are registered before boxes are opened.
#include <QString>
#include <array>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "core/records/json.h"
#include "store/value.h"

namespace zelvar {

class ValueReader;
class ValueWriter;

class RecordCodec {
public:
    virtual ~RecordCodec() = default;
    virtual const std::type_info& type() const = 0;
    virtual QString typeName() const = 0;
    // Writes the field count and the fields (the tag is already written).
    virtual void write(ValueWriter& w, const void* record) const = 0;
    // Reads what write() wrote (the tag is already read).
    virtual Value read(ValueReader& r) const = 0;
    // The record's JSON form, for inspection tools.
    virtual Json toJson(const void* record) const = 0;
};

// Convenience base for a codec of one C++ type.
template <typename T>
class TypedRecordCodec : public RecordCodec {
public:
    const std::type_info& type() const final { return typeid(T); }
    void write(ValueWriter& w, const void* record) const final { writeRecord(w, *static_cast<const T*>(record)); }
    Value read(ValueReader& r) const final { return Value::record<T>(readRecord(r)); }
    Json toJson(const void* record) const override { return static_cast<const T*>(record)->toJson(); }

    virtual void writeRecord(ValueWriter& w, const T& record) const = 0;
    virtual T readRecord(ValueReader& r) const = 0;
};

class TypeRegistry {
public:
    // Throws StoreError "TypeId t not allowed." or "There is already a TypeAdapter for typeId t.".
    void registerCodec(int typeId, std::shared_ptr<const RecordCodec> codec);
    bool isRegistered(int typeId) const;
    const RecordCodec* byTypeId(int typeId) const;  // nullptr when unknown
    // The type number and codec for a C++ type, or {-1, nullptr}.
    std::pair<int, const RecordCodec*> byType(const std::type_info& type) const;

private:
    std::array<std::shared_ptr<const RecordCodec>, 224> _byId{};
    std::unordered_map<std::type_index, int> _idByType;
};

// A readable name of a C++ type ("zelvar::MapData").
QString demangledTypeName(const std::type_info& type);

}  // namespace zelvar
