#pragma once
// What the API's handler files share.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace zelvar::server {

// A failure that ends a request with its status and message.
struct Refusal {
    int status;
    QString message;
};

// Now, in microseconds since the epoch, as the database keeps times.
std::int64_t nowMicros();
QString sha256Hex(const QByteArray& data);

}  // namespace zelvar::server
