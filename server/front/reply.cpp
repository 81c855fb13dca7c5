/*
 * Builds the HTTP message for a service reply or for a request refused early, filling in the date,
 * the length and the connection field itself.
 */
#include "front/reply.h"

#include <ctime>
#include <string_view>

namespace zelvar::server::front {
namespace {

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// The Date field's IMF-fixdate, made once a second on each thread.
const char* httpDate() {
    // Each thread has its own text, so no lock is needed; the pointer returned is valid until that
    // thread's next call in a later second, and callers copy it at once.
    thread_local std::time_t madeAt = 0;
    thread_local char text[40] = {};
    const std::time_t now = std::time(nullptr);
    if (now != madeAt) {
        std::tm parts{};
        gmtime_r(&now, &parts);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        madeAt = now;
    }
    return text;
}

}  // namespace

std::shared_ptr<Reply> makeReply(ApiReply from, bool keepAlive, bool headOnly) {
    auto reply = std::make_shared<Reply>();
    // The body moves into the reply before the message refers to it: the span holds only a pointer
    // and a size, so the body must stay unchanged until the reply is sent.
    reply->body = std::move(from.body);
    reply->keepAlive = keepAlive;
    auto& m = reply->message;
    m.version(11);
    m.result(unsigned(from.status));
    m.set(http::field::date, httpDate());
    if (!from.contentType.isEmpty()) m.set(http::field::content_type, view(from.contentType));
    for (const auto& [name, value] : from.headers) {
        // A line break inside a name or value would end the field early and let the rest pass as
        // another field, so such a header is left out.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) continue;
        // insert, unlike set, keeps earlier fields of the same name, so a reply can carry several
        // Set-Cookie lines.
        m.insert(view(name), view(value));
    }
    m.set(http::field::connection, keepAlive ? "keep-alive" : "close");
    m.content_length(std::uint64_t(reply->body.size()));
    if (!headOnly) m.body() = {reply->body.constData(), std::size_t(reply->body.size())};
    return reply;
}

ApiReply refusalReply(const Refusal& refusal) {
    const int status = refusal.status;
    // A refusal's own message wins over the texts below, and such a reply gets no Retry-After,
    // even with 503 or 429.
    if (!refusal.message.isEmpty()) return messageReply(status, refusal.message);
    if (status == 413)
        return messageReply(413, QStringLiteral("请求格式错误: the body is larger than the service accepts"));
    ApiReply reply = messageReply(status, QStringLiteral("请求失败 (status %1)").arg(status));
    if (status == 503 || status == 429) reply.headers.emplace_back("Retry-After", "1");
    return reply;
}

}  // namespace zelvar::server::front
