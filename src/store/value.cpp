/*
 * Gives each value kind a wording for messages and compares two values through their variants.
 */
#include "store/value.h"

namespace zelvar {

const char* Value::kindName(Kind k) {
    switch (k) {
    case Kind::null: return "null";
    case Kind::integer: return "integer";
    case Kind::real: return "floating-point number";
    case Kind::boolean: return "boolean";
    case Kind::string: return "string";
    case Kind::bytes: return "byte list";
    case Kind::intList: return "integer list";
    case Kind::realList: return "floating-point list";
    case Kind::boolList: return "boolean list";
    case Kind::stringList: return "string list";
    case Kind::list: return "list";
    case Kind::map: return "map";
    case Kind::dateTime: return "date-time";
    case Kind::bigInt: return "big integer";
    case Kind::record: return "record";
    }
    return "?";
}

// Kinds must match before contents are compared, so integer 1 and real 1.0 differ. Records of one
// type are equal when they share their data or their own == says so.
bool Value::operator==(const Value& o) const { return _v == o._v; }

}  // namespace zelvar
