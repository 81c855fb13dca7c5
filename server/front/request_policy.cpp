#include "front/request_policy.h"

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>

namespace zelvar::server::front {
namespace {

// Fields one head may hold.
constexpr std::size_t kMaxFields = 100;

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    return boost::algorithm::trim_copy_if(text, blank);
}

}  // namespace

std::optional<Refusal> headRefusal(const http::request_header<>& head, std::string_view text) {
    const std::string_view method = head.method_string();
    if (method.empty() || method.size() > 32 ||
        !std::all_of(method.begin(), method.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
        return Refusal{400};
    const std::string_view target = head.target();
    if (target.empty() || target.front() != '/') return Refusal{400};
    // A field folded onto the next line is refused rather than joined: a proxy in front might
    // read it otherwise.
    if (text.find("\r\n ") != std::string_view::npos || text.find("\r\n\t") != std::string_view::npos)
        return Refusal{400};
    std::size_t fields = 0, hosts = 0;
    for (const auto& field : head) {
        ++fields;
        if (field.name() == http::field::host) ++hosts;
    }
    if (fields > kMaxFields) return Refusal{431};
    // HTTP/1.1 names its host exactly once; HTTP/1.0 at most once.
    if (hosts > 1 || (head.version() == 11 && hosts == 0)) return Refusal{400};
    const std::string_view coding = trimmed(head[http::field::transfer_encoding]);
    if (!coding.empty() && !beast::iequals(coding, "chunked")) return Refusal{501};
    return std::nullopt;
}

std::optional<Refusal> bodyRefusal(const http::request_header<>& head, std::optional<std::uint64_t> length,
                                   bool chunked, long long maxBodyBytes) {
    if (length && *length > std::uint64_t(maxBodyBytes)) return Refusal{413};
    if (!chunked && (!length || *length == 0)) return std::nullopt;
    const std::string_view type = trimmed(head[http::field::content_type]);
    if (type.size() >= 19 && beast::iequals(type.substr(0, 19), "multipart/form-data"))
        return Refusal{400, QStringLiteral("请求格式错误: the body is not JSON")};
    return std::nullopt;
}

int parseFailureStatus(const beast::error_code& error, std::string_view text) {
    if (error == http::error::header_limit) return 431;
    if (error == http::error::body_limit) return 413;
    if (error == boost::system::errc::not_enough_memory) return 503;
    if (error != http::error::bad_version) return 400;
    // HTTP/2.0 and the like are told their version is not served; a line that is no request at
    // all is a bad request.
    const std::string_view line = text.substr(0, text.find("\r\n"));
    const std::size_t space = line.rfind(' ');
    return space != std::string_view::npos && line.compare(space + 1, 5, "HTTP/") == 0 && line.find(' ') < space ? 505
                                                                                                                 : 400;
}

}  // namespace zelvar::server::front
