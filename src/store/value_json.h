#pragma once
// Typed values as JSON and back. JSON objects become maps with text keys; JSON arrays become
// lists of any values; integers stay integers.
#include "core/records/json.h"
#include "store/value.h"

namespace zelvar {

class TypeRegistry;

// Records are shown in their JSON form through their codec; a record of an unregistered type
// (or no registry) throws StoreError. Map keys that are not texts are shown as their JSON text.
Json valueToJson(const Value& v, const TypeRegistry* registry = nullptr);
Value jsonToValue(const Json& j);

}  // namespace zelvar
