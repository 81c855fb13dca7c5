/*
 * Builds the short JSON reply that carries nothing but a message, with the status given.
 */
#include "api_messages.h"

#include "core/records/json.h"

namespace zelvar::server {

ApiReply messageReply(int status, const QString& message) {
    ApiReply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(Json::object({{"message", toUtf8(message)}}).dump());
    return reply;
}

}  // namespace zelvar::server
