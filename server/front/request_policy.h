#pragma once
// Which requests the front refuses before the service sees them, decided from the parsed head
// alone: what a function of the head can tell, without the connection or the clock.
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

#include "front/beast.h"

namespace zelvar::server::front {

struct Refusal {
    explicit Refusal(int status, QString message = {}) : status(status), message(std::move(message)) {}
    int status;
    QString message;  // empty: the front's message for the status
};

// The checks of a whole head (`text` is its bytes as they came), before the client's address
// is looked at: the method, the target, folded fields, the number of fields, the Host field and
// the transfer coding.
std::optional<Refusal> headRefusal(const http::request_header<>& head, std::string_view text);

// The checks of the body the head announces (`length` is its Content-Length, if any, `chunked`
// whether it comes in chunks): its size, and a form (no call takes one).
std::optional<Refusal> bodyRefusal(const http::request_header<>& head, std::optional<std::uint64_t> length,
                                   bool chunked, long long maxBodyBytes);

// The status for a head the parser refused; `text` is what it was given of the head.
int parseFailureStatus(const beast::error_code& error, std::string_view text);

}  // namespace zelvar::server::front
