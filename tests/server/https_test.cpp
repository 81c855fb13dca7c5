// The HTTPS front: the self-signed certificate verifies for localhost and 127.0.0.1, bodies
// above the limit are refused before they are read, every refusal keeps the JSON envelope, and
// connections are many more than the workers: idle or slow ones hold none.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "api.h"
#include "certificate.h"
#include "database.h"
#include "https_server.h"
#include "log_line.h"

namespace zelvar::server::test {
namespace {

class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.dataDir = dir.path();
        settings.port = 0;
        settings.threads = 4;
        settings.maxBodyBytes = 64 * 1024;
        settings.quiet = true;
        adjust(settings);
        ASSERT_TRUE(ensureSelfSignedCertificate(settings.certPath(), settings.keyPath()));
        EXPECT_FALSE(ensureSelfSignedCertificate(settings.certPath(), settings.keyPath()));  // kept on the next start
        EXPECT_EQ(QFile::permissions(settings.keyPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        db = std::make_unique<Database>(settings.database());
        db->migrate();
        api = std::make_unique<Api>(settings, *db);
        server = std::make_unique<HttpsServer>(settings, *api);
        port = server->bind();
        thread = std::thread([this] { server->run(); });
    }
    void TearDown() override {
        server->stop();
        thread.join();
    }
    virtual void adjust(ServerSettings&) {}
    std::unique_ptr<httplib::SSLClient> client(const char* host) {
        auto c = std::make_unique<httplib::SSLClient>(host, port);
        c->set_ca_cert_path(settings.certPath().toLocal8Bit().constData());
        c->enable_server_certificate_verification(true);
        return c;
    }

    QTemporaryDir dir;
    ServerSettings settings;
    std::unique_ptr<Database> db;
    std::unique_ptr<Api> api;
    std::unique_ptr<HttpsServer> server;
    std::thread thread;
    int port = 0;
};

Json parse(const std::string& body) {
    return Json::parse(body);
}

// A TLS connection that sends exactly the bytes it is given, in the pieces it is given, and reads
// what comes back: for requests no well-behaved client library would send.
class RawTls {
public:
    // `from`: the loopback address the connection comes from, so that a test has several clients.
    explicit RawTls(int port, const char* from = "127.0.0.1") {
        _ctx = SSL_CTX_new(TLS_client_method());
        // A read returns after a record without data instead of waiting for the next one.
        SSL_CTX_clear_mode(_ctx, SSL_MODE_AUTO_RETRY);
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        _ssl = SSL_new(_ctx);
        SSL_set_fd(_ssl, _fd);
        timeval wait{5, 0};  // a handshake the server never answers fails the test, not hangs it
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        _ok = SSL_connect(_ssl) == 1;
    }
    ~RawTls() {
        if (_ssl) SSL_free(_ssl);
        if (_fd >= 0) ::close(_fd);
        SSL_CTX_free(_ctx);
    }
    bool ok() const { return _ok; }
    bool send(std::string_view bytes) {
        return _ok && SSL_write(_ssl, bytes.data(), int(bytes.size())) == int(bytes.size());
    }
    // What arrives until `enough` says it is enough, the server closes, or `ms` pass.
    std::string read(const std::function<bool(const std::string&)>& enough, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (_ok && !enough(_text) && std::chrono::steady_clock::now() < end) {
            if (SSL_pending(_ssl) == 0) {
                pollfd p{_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
            }
            char buffer[16384];
            const int n = SSL_read(_ssl, buffer, sizeof buffer);
            if (n <= 0) {
                // A record that carried no data (a session ticket) is not the end.
                const int error = SSL_get_error(_ssl, n);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
                _closed = true;
                break;
            }
            _text.append(buffer, std::size_t(n));
        }
        return _text;
    }
    // Whole replies read so far: status and body, in order.
    std::vector<std::pair<int, std::string>> replies(std::size_t count, int ms = 5000) {
        read([&](const std::string& text) { return split(text).size() >= count; }, ms);
        return split(_text);
    }
    // True when the server ends the connection within `ms`.
    bool closedWithin(int ms) {
        read([](const std::string&) { return false; }, ms);
        return _closed;
    }

private:
    static std::vector<std::pair<int, std::string>> split(const std::string& text) {
        std::vector<std::pair<int, std::string>> out;
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = text.find("\r\n\r\n", at);
            if (end == std::string::npos || text.compare(at, 9, "HTTP/1.1 ") != 0) break;
            const int status = std::atoi(text.c_str() + at + 9);
            std::size_t length = 0;
            const std::size_t field = text.find("Content-Length: ", at);
            if (field != std::string::npos && field < end)
                length = std::strtoul(text.c_str() + field + 16, nullptr, 10);
            if (text.size() < end + 4 + length) break;
            out.emplace_back(status, text.substr(end + 4, length));
            at = end + 4 + length;
        }
        return out;
    }

    SSL_CTX* _ctx = nullptr;
    SSL* _ssl = nullptr;
    int _fd = -1;
    bool _ok = false, _closed = false;
    std::string _text;
};

using namespace std::string_literals;

const std::string kRules = "GET /en/rules.html HTTP/1.1\r\nHost: localhost\r\n\r\n";

std::string blankLines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "\r\n";
    return out;
}

TEST_F(HttpsTest, CertificateVerifiesForLocalhostAndTheLoopbackAddress) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        auto c = client(host);
        const auto res = c->Get("/en/rules.html");
        ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
    }
}

// Each worker has its database connection before the first request comes, and only once: a
// burst of requests after a start does not wait for as many connections to open.
TEST_F(HttpsTest, WorkersOpenTheDatabaseBeforeTheFirstRequest) {
    for (int waited = 0; api->workersPrepared() < settings.threads && waited < 5000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // none more comes
    EXPECT_EQ(api->workersPrepared(), settings.threads);
}

TEST_F(HttpsTest, RefusalsKeepTheEnvelope) {
    auto c = client("127.0.0.1");
    const auto big = c->Post("/battlefront", std::string(100 * 1024, ' '), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_TRUE(parse(big->body).contains("message"));

    // A form is refused without its parts being read.
    const auto form = c->Post("/battlefront", httplib::MultipartFormDataItems{{"battlefront", "{}", "", ""}});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 400);
    EXPECT_TRUE(parse(form->body).contains("message"));

    // A body in pieces of unannounced length is read whole.
    auto fresh = client("127.0.0.1");
    const std::string text =
        R"({"platform":"linux","locale":"en_US","deviceUuid":"dddddddd-4444-4444-8444-444444444444"})";
    const auto chunked = fresh->Post(
        "/device",
        [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset < text.size())
                sink.write(text.data() + offset, std::min<std::size_t>(7, text.size() - offset));
            else
                sink.done();
            return true;
        },
        "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 200);

    const auto unknown = c->Get("/nothing/here");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(parse(unknown->body)["message"].get<std::string>().find("API接口不存在"), 0u);

    const auto wrong = c->Put("/device", "{}", "application/json");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 405);
    EXPECT_EQ(wrong->get_header_value("Allow"), "POST");
}

TEST_F(HttpsTest, RegistrationTokenTravelsInTheAuthorizationHeader) {
    auto c = client("localhost");
    const auto reg = c->Post(
        "/device", R"({"platform":"linux","locale":"en_US","deviceUuid":"cccccccc-3333-4333-8333-333333333333"})",
        "application/json");
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg->status, 200);
    const std::string auth = reg->get_header_value("Authorization");
    ASSERT_EQ(auth.rfind("Bearer ", 0), 0u);
    const auto top = c->Get("/battlefronts/level-top?page=1&limit=10", {{"Authorization", auth}});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->status, 200);
    EXPECT_EQ(parse(top->body)["data"]["total"], 0);
}

// Ten times as many connections as workers, a few of them stalled halfway through a request's
// head: every one is answered at once. (A thread for each connection would serve four, and the
// rest only as those closed.)
TEST_F(HttpsTest, ConnectionsAreManyMoreThanWorkersAndStalledOnesHoldNone) {
    std::vector<std::unique_ptr<RawTls>> stalled, served;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<RawTls>(port));
        ASSERT_TRUE(stalled.back()->ok());
        ASSERT_TRUE(stalled.back()->send("GET /en/rules.html HTTP/1.1\r\nHost: loc"));
    }
    for (int i = 0; i < 10 * settings.threads; ++i) {
        served.push_back(std::make_unique<RawTls>(port));
        ASSERT_TRUE(served.back()->ok()) << "connection " << i;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto& c : served) ASSERT_TRUE(c->send(kRules));
    for (std::size_t i = 0; i < served.size(); ++i) {
        const auto replies = served[i]->replies(1, 3000);
        ASSERT_EQ(replies.size(), 1u) << "connection " << i;
        EXPECT_EQ(replies[0].first, 200);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The stalled ones finish their heads later, and are answered too.
    for (auto& c : stalled) ASSERT_TRUE(c->send("alhost\r\n\r\n"));
    for (auto& c : stalled) EXPECT_EQ(c->replies(1).size(), 1u);
}

// Requests sent back to back in one write, or a byte at a time, are answered in order on the
// same connection; the path and the query are decoded.
TEST_F(HttpsTest, RequestsInOneWriteOrInPiecesAreAnsweredInOrder) {
    RawTls c(port);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(
        c.send(kRules + "GET /nothing/here HTTP/1.1\r\nHost: h\r\n\r\n" +
               "GET /%65n/rules%2Ehtml?x=a+b HTTP/1.1\r\nHost: h\r\n\r\n"));
    auto replies = c.replies(3);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].first, 200);
    EXPECT_EQ(replies[1].first, 404);
    EXPECT_EQ(replies[2].first, 200);
    EXPECT_EQ(replies[2].second, replies[0].second);

    // A body in its own pieces after the head, and the head itself a byte at a time.
    const std::string body =
        R"({"platform":"linux","locale":"en_US","deviceUuid":"eeeeeeee-5555-4555-8555-555555555555"})";
    const std::string request =
        "POST /device HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n";
    for (const char ch : request) ASSERT_TRUE(c.send(std::string(1, ch)));
    ASSERT_TRUE(c.send(body.substr(0, 10)));
    ASSERT_TRUE(c.send(body.substr(10)));
    replies = c.replies(4);
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[3].first, 200);
    EXPECT_EQ(parse(replies[3].second)["deviceUuid"], "eeeeeeee-5555-4555-8555-555555555555");
    EXPECT_FALSE(c.closedWithin(200));  // kept alive
}

// A client that asks before sending its body is told to go on, and then answered.
TEST_F(HttpsTest, ABodyAwaitingContinueIsAskedFor) {
    RawTls c(port);
    ASSERT_TRUE(c.ok());
    const std::string body =
        R"({"platform":"linux","locale":"en_US","deviceUuid":"ffffffff-6666-4666-8666-666666666666"})";
    ASSERT_TRUE(
        c.send("POST /device HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n"));
    const std::string interim = c.read([](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; });
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(c.send(body));
    const std::string all = c.read([](const std::string& t) { return t.find("ffffffff-6666") != std::string::npos; });
    EXPECT_NE(all.find("HTTP/1.1 200 OK\r\n", interim.size()), std::string::npos);
}

// Bodies around and across TLS record sizes (up to the largest the test server takes) come whole and in order, sent at once, in uneven
// pieces, or after "100 Continue"; the identifier the reply gives back comes last in the body.
TEST_F(HttpsTest, BodiesOfEverySizeComeWhole) {
    RawTls c(port);
    ASSERT_TRUE(c.ok());
    int n = 0;
    std::size_t replyCount = 0;  // "100 Continue" counts as one
    for (const std::size_t size : {std::size_t(100), std::size_t(3000), std::size_t(16383), std::size_t(16384),
                                   std::size_t(16385), std::size_t(20000), std::size_t(65000)}) {
        for (const int way : {0, 1, 2}) {  // at once, in pieces of 7,001 bytes, after "100 Continue"
            SCOPED_TRACE(std::to_string(size) + " bytes, way " + std::to_string(way));
            const std::string uuid = "aaaaaaaa-7777-4777-8777-" + std::string(12 - std::to_string(n).size(), '0') +
                                     std::to_string(n);
            const std::string tail = R"("deviceUuid":")" + uuid + R"("})";
            std::string body = R"({"platform":"linux","locale":"en_US",)";
            body += std::string(size - std::min(size, body.size() + tail.size()), ' ') + tail;
            std::string head = "POST /device HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n";
            if (way == 2) head += "Expect: 100-continue\r\n";
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            if (way == 0) {
                ASSERT_TRUE(c.send(head + body));
            } else if (way == 1) {
                const std::string all = head + body;
                for (std::size_t at = 0; at < all.size(); at += 7001) ASSERT_TRUE(c.send(all.substr(at, 7001)));
            } else {
                ASSERT_TRUE(c.send(head));
                c.read([](const std::string& t) { return t.ends_with("HTTP/1.1 100 Continue\r\n\r\n"); });
                ASSERT_TRUE(c.send(body));
            }
            ++n;
            replyCount += way == 2 ? 2 : 1;
            const auto replies = c.replies(replyCount);
            ASSERT_EQ(replies.size(), replyCount);
            EXPECT_EQ(replies.back().first, 200);
            EXPECT_EQ(parse(replies.back().second)["deviceUuid"], uuid);
        }
    }
}

// Requests the front cannot take are answered with the JSON envelope, and the connection ends.
TEST_F(HttpsTest, MalformedRequestsAreRefusedAndTheConnectionEnds) {
    const struct {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"no version", "GET /\r\n\r\n", 400},
        {"not a path", "GET http://elsewhere/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"lower-case method", "get / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"other protocol", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
        {"field without a colon", "GET / HTTP/1.1\r\nHost localhost\r\n\r\n", 400},
        {"folded field", "GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n  2\r\n\r\n", 400},
        // A value may not carry a line end or a NUL: a proxy in front could see two requests where
        // the service sees one.
        {"NUL in a value", "GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\0002\r\n\r\n"s, 400},
        {"bare CR in a value", "GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\r2\r\n\r\n", 400},
        {"bare LF in a value", "GET / HTTP/1.1\r\nHost: h\r\nX-A: 1\nGET /en/rules.html HTTP/1.1\r\n\r\n", 400},
        {"no Host", "GET /en/rules.html HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /en/rules.html HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"length not a number", "POST /device HTTP/1.1\r\nHost: h\r\nContent-Length: 1e3\r\n\r\n", 400},
        {"two lengths", "POST /device HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"length and chunks",
         "POST /device HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"unknown coding", "POST /device HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"bad chunk size", "POST /device HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"bad chunk extension",
         "POST /device HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2;=x\r\n{}\r\n0\r\n\r\n", 400},
        {"chunks above the limit",
         "POST /device HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n", 413},
        // Refused from the head alone: no body is sent, and none is waited for.
        {"length above the limit", "POST /device HTTP/1.1\r\nHost: h\r\nContent-Length: 999999999\r\n\r\n", 413},
        {"head too large", "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
        {"too many fields",
         "GET / HTTP/1.1\r\nHost: h\r\n" +
             [] {
                 std::string fields;
                 for (int i = 0; i < 150; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
                 return fields;
             }() +
             "\r\n",
         431},
        {"blank lines past the cap", blankLines(9) + kRules, 400},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RawTls c(port);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.send(test.bytes));
        const auto replies = c.replies(1, 3000);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].first, test.status);
        EXPECT_TRUE(parse(replies[0].second).contains("message"));
        EXPECT_TRUE(c.closedWithin(3000));
    }
    // The service still answers.
    RawTls after(port);
    ASSERT_TRUE(after.send(kRules));
    EXPECT_EQ(after.replies(1).size(), 1u);
}

// HEAD answers every GET resource with its length and no body; every reply is dated; a few blank
// lines before a request are passed over; an HTTP/1.0 client that sent chunks is answered and the
// connection ends, since it cannot frame a next request.
TEST_F(HttpsTest, HeadDatesBlankLinesAndHttp10Chunks) {
    RawTls get(port);
    ASSERT_TRUE(get.send(blankLines(settings.maxBlankLines) + kRules));
    const auto full = get.replies(1);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].first, 200);

    RawTls head(port);
    ASSERT_TRUE(head.send("HEAD /en/rules.html HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string headReply = head.read([](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; });
    EXPECT_EQ(headReply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(headReply.find("Content-Length: " + std::to_string(full[0].second.size()) + "\r\n"), std::string::npos);
    const std::size_t date = headReply.find("\r\nDate: ");
    ASSERT_NE(date, std::string::npos);
    EXPECT_NE(headReply.find(" GMT\r\n", date), std::string::npos);
    // No body came: the next reply on the connection starts right after the head.
    ASSERT_TRUE(head.send("GET /nothing HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string both = head.read([](const std::string& t) { return t.find("\r\n\r\n{") != std::string::npos; });
    EXPECT_EQ(both.find("HTTP/1.1 404 "), headReply.size());

    RawTls old(port);
    ASSERT_TRUE(old.send("GET /en/rules.html HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "2\r\n{}\r\n0\r\n\r\n"));
    const auto answered = old.replies(1);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].first, 200);
    EXPECT_TRUE(old.closedWithin(3000));
}

class HttpsLogTest : public HttpsTest {
protected:
    void adjust(ServerSettings& s) override { s.quiet = false; }
    void TearDown() override {
        HttpsTest::TearDown();
        setLogSink({});
    }
};

// A path that decodes to a line end or a terminal escape stays one line in the log, escaped.
TEST_F(HttpsLogTest, ControlCharactersInAPathAreEscaped) {
    std::mutex lock;
    std::vector<std::string> lines;
    setLogSink([&](std::string_view line) {
        std::lock_guard guard(lock);
        lines.emplace_back(line);
    });
    RawTls c(port);
    ASSERT_TRUE(c.send("GET /a%0AGET%20/forged%20200%201ms%0A%1B[31mred HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_EQ(c.replies(1).size(), 1u);
    std::lock_guard guard(lock);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
    EXPECT_NE(line.find("/a\\x0aGET /forged 200 1ms\\x0a\\x1b[31mred 404 "), std::string::npos) << line;
}

class HttpsLimitsTest : public HttpsTest {
protected:
    void adjust(ServerSettings& s) override {
        s.maxConnectionsPerAddress = 3;
        s.trustedProxies = {QStringLiteral("127.0.0.3")};
        s.ratePerAddress = 5;  // bursts of 10
        s.bodyBudgetBytes = 100 * 1024;
    }
    static std::string fromProxy(const std::string& field) {
        return "GET /en/rules.html HTTP/1.1\r\nHost: h\r\n" + field + "\r\n\r\n";
    }
};

// One address holds at most its connections; the next is closed before TLS while another
// address is served, and a place comes free when a connection of the first ends.
TEST_F(HttpsLimitsTest, ConnectionsPerAddressAreCapped) {
    std::vector<std::unique_ptr<RawTls>> held;
    for (int i = 0; i < settings.maxConnectionsPerAddress; ++i) {
        held.push_back(std::make_unique<RawTls>(port));
        ASSERT_TRUE(held.back()->ok()) << i;
        ASSERT_TRUE(held.back()->send(kRules));
        ASSERT_EQ(held.back()->replies(1).size(), 1u) << i;
    }
    EXPECT_FALSE(RawTls(port).ok());
    RawTls other(port, "127.0.0.2");
    ASSERT_TRUE(other.send(kRules));
    EXPECT_EQ(other.replies(1).size(), 1u);

    held.pop_back();
    bool admitted = false;
    for (int tries = 0; tries < 40 && !admitted; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        admitted = RawTls(port).ok();
    }
    EXPECT_TRUE(admitted);
}

// Behind a trusted proxy the client is the address the proxy names: the cap and the rate limits
// count that address, not the proxy's. What a client itself puts first in X-Forwarded-For counts
// for nothing.
TEST_F(HttpsLimitsTest, ATrustedProxyNamesTheClient) {
    // Each connection of the proxy counts for the client its request names, one at a time.
    std::vector<std::unique_ptr<RawTls>> viaProxy;
    for (int i = 0; i <= settings.maxConnectionsPerAddress; ++i) {
        viaProxy.push_back(std::make_unique<RawTls>(port, "127.0.0.3"));
        ASSERT_TRUE(viaProxy.back()->ok()) << i;  // the proxy's own connections are not capped
        ASSERT_TRUE(viaProxy.back()->send(fromProxy("X-Forwarded-For: 203.0.113.1, 198.51.100.7")));
        const auto replies = viaProxy.back()->replies(1);
        ASSERT_EQ(replies.size(), 1u) << i;
        EXPECT_EQ(replies[0].first, i < settings.maxConnectionsPerAddress ? 200 : 429) << i;
    }
    EXPECT_TRUE(viaProxy.back()->closedWithin(3000));

    // The rate limit: a burst of ten from one named client, then it waits; another is served.
    RawTls proxy(port, "127.0.0.3");
    std::string burst;
    for (int i = 0; i < 11; ++i) burst += fromProxy("X-Real-IP: 198.51.100.9");
    ASSERT_TRUE(proxy.send(burst + fromProxy("X-Real-IP: 198.51.100.10")));
    const auto replies = proxy.replies(12);
    ASSERT_EQ(replies.size(), 12u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(replies[std::size_t(i)].first, 200) << i;
    EXPECT_EQ(replies[10].first, 429);
    EXPECT_EQ(replies[11].first, 200);

    // A client that is not the proxy names nobody but itself.
    RawTls direct(port, "127.0.0.4");
    std::string spoofed;
    for (int i = 0; i < 11; ++i) spoofed += fromProxy("X-Real-IP: 198.51.100." + std::to_string(20 + i));
    ASSERT_TRUE(direct.send(spoofed));
    const auto own = direct.replies(11);
    ASSERT_EQ(own.size(), 11u);
    EXPECT_EQ(own[10].first, 429);
}

// Bodies buffered by all connections share one budget: past it a body is refused from its head
// with 503 and Retry-After, and once bodies finish the next one is taken again.
TEST_F(HttpsLimitsTest, BufferedBodiesShareOneBudget) {
    const std::string head = "POST /device HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                             "Content-Length: 60000\r\n\r\n";
    RawTls first(port);
    ASSERT_TRUE(first.send(head + std::string(1000, ' ')));
    for (int waited = 0; server->bufferedBodyBytes() == 0 && waited < 3000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->bufferedBodyBytes(), 60000);  // the announced length, held from the head

    RawTls second(port, "127.0.0.2");
    ASSERT_TRUE(second.send(head));
    const std::string refused = second.read([](const std::string& t) { return t.find("}") != std::string::npos; });
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused;
    EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos);
    EXPECT_TRUE(second.closedWithin(3000));

    ASSERT_TRUE(first.send(std::string(59000, ' ')));
    const auto done = first.replies(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, 400);  // blanks are no registration; what matters is that it was read
    EXPECT_EQ(server->bufferedBodyBytes(), 0);

    RawTls third(port, "127.0.0.2");
    ASSERT_TRUE(third.send(head + std::string(60000, ' ')));
    const auto taken = third.replies(1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].first, 400);
}

class HttpsTimeoutTest : public HttpsTest {
protected:
    void adjust(ServerSettings& s) override {
        s.idleMs = 400;
        s.transferMs = 1000;
        s.headTimeoutMs = 1000;
        s.maxBlankLines = 1000;  // the head's deadline ends them, not their count
    }
};

// Connections that stop moving are ended, whatever they hold back: a client sending a head a
// byte at a time, for ever, holds its connection for the head's time from its first byte only.
TEST_F(HttpsTimeoutTest, ConnectionsThatStopMovingAreEnded) {
    using namespace std::chrono;
    const struct {
        const char* name;
        std::string first;
        std::string dripped;  // a byte every 100 ms after the first bytes
        int atLeastMs, atMostMs;
    } cases[] = {
        {"nothing sent", "", "", 300, 1500},
        {"kept alive after a reply", kRules, "", 300, 1500},
        {"head never finished", "GET /en/rules.html HTTP/1.1\r\n", std::string(100, 'X'), 900, 2500},
        {"blank lines for ever", "", std::string(100, '\n'), 900, 2500},
        {"body stalled", "POST /device HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n{\"platform\"", "", 900, 2500},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RawTls c(port);
        ASSERT_TRUE(c.ok());
        const auto start = steady_clock::now();
        if (!test.first.empty()) {
            ASSERT_TRUE(c.send(test.first));
        }
        bool closed = false;
        for (const char ch : test.dripped) {
            if (c.closedWithin(100) || !c.send(ch == '\n' ? std::string("\r\n") : std::string(1, ch))) {
                closed = true;
                break;
            }
        }
        if (!closed) closed = c.closedWithin(3000);
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
        EXPECT_TRUE(closed);
        EXPECT_GE(took, test.atLeastMs);
        EXPECT_LE(took, test.atMostMs);
    }
}

}  // namespace
}  // namespace zelvar::server::test
