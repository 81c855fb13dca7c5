#pragma once
// A reply as it goes out on the wire.
#include <QByteArray>
#include <memory>

#include "api_messages.h"
#include "front/beast.h"
#include "front/request_policy.h"

namespace zelvar::server::front {

// The message refers to the body it keeps.
struct Reply {
    http::response<http::span_body<const char>> message;
    QByteArray body;
    bool keepAlive = true;
};

// A reply to HEAD tells the length of what GET would send, and sends none of it.
std::shared_ptr<Reply> makeReply(ApiReply from, bool keepAlive, bool headOnly);

// The reply to a request refused before it reached the service, in the service's envelope.
ApiReply refusalReply(const Refusal& refusal);

}  // namespace zelvar::server::front
