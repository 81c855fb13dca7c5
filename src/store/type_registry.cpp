/*
 * Keeps two lookups: an array from type number to codec, used when a stored tag is read, and a
 * hash map from C++ type to number, used when a record is written or shown as JSON. Registration
 * fills both once its checks pass; byType goes through the map and then the array.
 */
#include "store/type_registry.h"

#include <cxxabi.h>
#include <cstdlib>

#include "store/box_format.h"
#include "store/store_error.h"

namespace zelvar {

void TypeRegistry::registerCodec(int typeId, std::shared_ptr<const RecordCodec> codec) {
    if (typeId < 0 || typeId > boxformat::kMaxRecordTypeId)
        throw StoreError(QStringLiteral("TypeId %1 not allowed.").arg(typeId));
    if (_byId[static_cast<std::size_t>(typeId)])
        throw StoreError(QStringLiteral("There is already a TypeAdapter for typeId %1.").arg(typeId));
    if (!codec) throw StoreError(QStringLiteral("No codec given for typeId %1.").arg(typeId));
    // Uses the codec before the next line moves it away. An existing entry stays, so a C++ type
    // registered under two numbers is written with the first.
    _idByType.emplace(std::type_index(codec->type()), typeId);
    _byId[static_cast<std::size_t>(typeId)] = std::move(codec);
}

bool TypeRegistry::isRegistered(int typeId) const { return byTypeId(typeId) != nullptr; }

const RecordCodec* TypeRegistry::byTypeId(int typeId) const {
    if (typeId < 0 || typeId > boxformat::kMaxRecordTypeId) return nullptr;
    return _byId[static_cast<std::size_t>(typeId)].get();
}

std::pair<int, const RecordCodec*> TypeRegistry::byType(const std::type_info& type) const {
    const auto it = _idByType.find(std::type_index(type));
    if (it == _idByType.end()) return {-1, nullptr};
    return {it->second, _byId[static_cast<std::size_t>(it->second)].get()};
}

QString demangledTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromLatin1(status == 0 && name ? name : type.name());
    // The demangler allocates with malloc, and free accepts a null pointer.
    std::free(name);
    return result;
}

}  // namespace zelvar
