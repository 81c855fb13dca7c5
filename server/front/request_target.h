#pragma once
// A request's target as the service takes it: the path decoded, and the query's pairs decoded
// with '+' as a space. A '%' without two hex digits after it stays as it is; of a name given
// twice the first value counts; empty pairs ("a&&b") are passed over.
#include <QString>
#include <map>
#include <string_view>

namespace zelvar::server::front {

struct RequestTarget {
    QString path;
    std::map<QString, QString> query;
};

RequestTarget readTarget(std::string_view target);

}  // namespace zelvar::server::front
