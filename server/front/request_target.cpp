#include "front/request_target.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <string>

namespace zelvar::server::front {
namespace urls = boost::urls;
namespace {

// What a path or query may hold as it is; anything else the request line let through (a '[',
// a '#', a '%' without two hex digits after it) is escaped before the parse, and so decodes to
// itself.
constexpr auto kKept = urls::pchars + '/' + '?';

// Boost.URL takes only well-formed text: what lies between its escapes is escaped where it must.
std::string wellFormed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t plain = 0;  // where the text not yet copied begins
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '%' || !urls::grammar::hexdig_chars(text[i + 1]) || !urls::grammar::hexdig_chars(text[i + 2]))
            continue;
        out += urls::encode(text.substr(plain, i - plain), kKept);
        out += text.substr(i, 3);
        plain = i + 3;
        i += 2;
    }
    out += urls::encode(text.substr(plain), kKept);
    return out;
}

QString decoded(urls::pct_string_view text, bool plusIsSpace) {
    const std::string bytes = text.decode(urls::encoding_opts(plusIsSpace));
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

RequestTarget readTarget(std::string_view target) {
    RequestTarget out;
    const std::size_t question = target.find('?');
    const std::string path = wellFormed(target.substr(0, question));
    out.path = decoded(urls::make_pct_string_view(path).value(), false);
    if (question == std::string_view::npos) return out;
    const std::string query = wellFormed(target.substr(question + 1));
    const auto params = urls::parse_query(query);
    if (!params) return out;
    for (const auto param : *params) {
        if (param.key.empty() && !param.has_value) continue;
        out.query.emplace(decoded(param.key, true), param.has_value ? decoded(param.value, true) : QString());
    }
    return out;
}

}  // namespace zelvar::server::front
