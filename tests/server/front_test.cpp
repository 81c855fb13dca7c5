// The front's decisions that need no connection: how a request's target is decoded, and which
// heads are refused before the service sees them.
#include <gtest/gtest.h>

#include <string>

#include "front/request_policy.h"
#include "front/request_target.h"

namespace zelvar::server::front::test {
namespace {

TEST(RequestTarget, DecodesThePathAndTheQuery) {
    struct Case {
        const char* target;
        QString path;
        std::map<QString, QString> query;
    };
    const Case cases[] = {
        {"/%65n/rules%2Ehtml?x=a+b", "/en/rules.html", {{"x", "a b"}}},
        // '+' is a space only in the query; an escaped one is a plus.
        {"/a+b?q=a%2Bb", "/a+b", {{"q", "a+b"}}},
        // A '%' without two hex digits after it stays as it is.
        {"/a%zz/%/b%4?q=50%&r=%4&s=%41%4", "/a%zz/%/b%4", {{"q", "50%"}, {"r", "%4"}, {"s", "A%4"}}},
        {"/x?%zz=1", "/x", {{"%zz", "1"}}},
        // Line ends, escapes and bytes no URL holds as they are decode to what they are.
        {"/a%0AGET%20/forged%0A%1B[31mred", "/a\nGET /forged\n\x1b[31mred", {}},
        {"/p#frag?x=[1]", "/p#frag", {{"x", "[1]"}}},
        {"/%E4%B8%AD?name=%E4%B8%AD", QString::fromUtf8("/中"), {{"name", QString::fromUtf8("中")}}},
        // The first value of a name counts; empty pairs are passed over; a name alone has an
        // empty value; only the first '=' divides.
        {"/x?a=1&a=2&&b&=v&k=v=w&", "/x", {{"a", "1"}, {"b", ""}, {"", "v"}, {"k", "v=w"}}},
        {"/x?", "/x", {}},
        {"/", "/", {}},
    };
    for (const Case& c : cases) {
        const RequestTarget t = readTarget(c.target);
        EXPECT_EQ(t.path, c.path) << c.target;
        EXPECT_EQ(t.query, c.query) << c.target;
    }
}

// The head of `text` as the front's parser leaves it.
struct ParsedHead {
    http::request_parser<http::empty_body> parser;
    bool ok = false;
    explicit ParsedHead(const std::string& text) {
        parser.header_limit(64 * 1024);
        parser.eager(false);
        beast::error_code error;
        parser.put(net::buffer(text), error);
        ok = parser.is_header_done();
    }
};

std::string head(const std::string& line, const std::string& fields) {
    return line + "\r\n" + fields + "\r\n";
}

TEST(RequestPolicy, RefusesHeadsTheServiceMustNotSee) {
    std::string manyFields;
    for (int i = 0; i < 150; ++i) manyFields += "X-" + std::to_string(i) + ": 1\r\n";
    struct Case {
        const char* name;
        std::string text;
        int status;  // 0: let through
    };
    const Case cases[] = {
        {"a plain request", head("GET /en/rules.html HTTP/1.1", "Host: h\r\n"), 0},
        {"HTTP/1.0 without a host", head("GET / HTTP/1.0", ""), 0},
        {"a method in lower case", head("get / HTTP/1.1", "Host: h\r\n"), 400},
        {"a method past 32 letters", head(std::string(33, 'G') + " / HTTP/1.1", "Host: h\r\n"), 400},
        {"an absolute target", head("GET http://h/ HTTP/1.1", "Host: h\r\n"), 400},
        {"the asterisk", head("OPTIONS * HTTP/1.1", "Host: h\r\n"), 400},
        {"a folded field", head("GET / HTTP/1.1", "Host: h\r\nX-A: 1\r\n 2\r\n"), 400},
        {"a field folded with a tab", head("GET / HTTP/1.1", "Host: h\r\nX-A: 1\r\n\t2\r\n"), 400},
        {"too many fields", head("GET / HTTP/1.1", "Host: h\r\n" + manyFields), 431},
        {"HTTP/1.1 without a host", head("GET / HTTP/1.1", ""), 400},
        {"two hosts", head("GET / HTTP/1.1", "Host: h\r\nHost: i\r\n"), 400},
        {"a coding other than chunked", head("POST / HTTP/1.1", "Host: h\r\nTransfer-Encoding: gzip\r\n"), 501},
        {"chunked", head("POST / HTTP/1.1", "Host: h\r\nTransfer-Encoding:  chunked \r\n"), 0},
    };
    for (const Case& c : cases) {
        ParsedHead parsed(c.text);
        ASSERT_TRUE(parsed.ok) << c.name;
        const auto refusal = headRefusal(parsed.parser.get(), c.text);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
    }
}

TEST(RequestPolicy, RefusesBodiesTooLargeOrForms) {
    constexpr long long kMax = 64 * 1024;
    struct Case {
        const char* name;
        std::string fields;
        int status;
        bool ownMessage = false;
    };
    const Case cases[] = {
        {"a JSON body", "Content-Type: application/json\r\nContent-Length: 10\r\n", 0},
        {"exactly the largest", "Content-Length: 65536\r\n", 0},
        {"one byte more", "Content-Length: 65537\r\n", 413},
        {"a form", "Content-Type: Multipart/Form-Data; boundary=x\r\nContent-Length: 10\r\n", 400, true},
        {"a form in chunks", "Content-Type: multipart/form-data\r\nTransfer-Encoding: chunked\r\n", 400, true},
        {"an empty form", "Content-Type: multipart/form-data\r\nContent-Length: 0\r\n", 0},
    };
    for (const Case& c : cases) {
        const std::string text = head("POST /device HTTP/1.1", "Host: h\r\n" + c.fields);
        ParsedHead parsed(text);
        ASSERT_TRUE(parsed.ok) << c.name;
        const auto length = parsed.parser.content_length();
        const auto refusal = bodyRefusal(parsed.parser.get(), length ? std::optional(*length) : std::nullopt,
                                         parsed.parser.chunked(), kMax);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.name;
        if (refusal) {
            EXPECT_EQ(!refusal->message.isEmpty(), c.ownMessage) << c.name;
        }
    }
}

TEST(RequestPolicy, ParseFailuresHaveTheirStatus) {
    using boost::system::errc::make_error_code;
    EXPECT_EQ(parseFailureStatus(http::error::bad_version, "GET / HTTP/2.0\r\nHost: h\r\n"), 505);
    EXPECT_EQ(parseFailureStatus(http::error::bad_version, "GET / SPDY/3\r\n"), 400);
    EXPECT_EQ(parseFailureStatus(http::error::bad_version, "HTTP/1.1\r\n"), 400);
    EXPECT_EQ(parseFailureStatus(http::error::header_limit, ""), 431);
    EXPECT_EQ(parseFailureStatus(http::error::body_limit, ""), 413);
    EXPECT_EQ(parseFailureStatus(make_error_code(boost::system::errc::not_enough_memory), ""), 503);
    EXPECT_EQ(parseFailureStatus(http::error::bad_method, "G(T / HTTP/1.1\r\n"), 400);
}

}  // namespace
}  // namespace zelvar::server::front::test
