#pragma once
// JSON forms use nlohmann::ordered_json: the order of the keys is part of the contract.
#include <QString>
#include <nlohmann/json.hpp>

#include "core/util/date_time.h"

namespace zelvar {

using Json = nlohmann::ordered_json;

inline std::string toUtf8(const QString& s) { return s.toStdString(); }
inline Json toJson(const QString& s) { return Json(s.toStdString()); }
inline Json toJson(const DateTime& d) { return Json(d.toIso8601()); }
// Pretty text with an indent of two spaces, the records' text form.
inline QString prettyJson(const Json& j) { return QString::fromStdString(j.dump(2)); }

}  // namespace zelvar
