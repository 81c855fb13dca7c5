#include "https_server.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cctype>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log_line.h"

namespace zelvar::server {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
// The socket under TLS, read through a buffer of its own (TLS takes the layer below it as
// a stream with a lowest layer, which Beast's buffered stream does not name).
class SocketStream : public beast::buffered_read_stream<tcp::socket, beast::flat_buffer> {
public:
    using buffered_read_stream::buffered_read_stream;
    using lowest_layer_type = tcp::socket;
    lowest_layer_type& lowest_layer() noexcept { return next_layer(); }
    const lowest_layer_type& lowest_layer() const noexcept { return next_layer(); }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        // Bytes already here are handed over at once: a completion through the loop for each TLS
        // record would cost a poll of every socket each. TLS's reading step returns right after
        // it asks, so nothing runs after its handler here.
        if (net::buffer_size(buffers) > 0 && buffer().size() > 0) {
            const std::size_t n = net::buffer_copy(buffers, buffer().data());
            buffer().consume(n);
            std::decay_t<Handler> now(std::forward<Handler>(handler));
            return now(beast::error_code{}, n);
        }
        // TLS asks for nothing when it only defers a completion to the loop: with nothing
        // buffered that must not wait for the client's next bytes.
        if (net::buffer_size(buffers) == 0 && buffer().size() == 0)
            return net::post(get_executor(),
                             beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code{}, std::size_t(0)));
        return buffered_read_stream::async_read_some(buffers, std::forward<Handler>(handler));
    }
};

namespace {

// A request's line and headers together, and how many fields they may hold.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxFields = 100;
// After the last reply of a connection, its TLS session is closed and what the client still
// sends is read and dropped this long, so that the reply is not lost to a reset.
constexpr auto kLinger = std::chrono::seconds(2);
// Reads take up to this much at once; a connection waiting for its next request asks for less,
// so that an idle one holds a small buffer (and none between requests).
constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kIdlePiece = 4 * 1024;
// What one read from the socket takes while a request comes. TLS hands over one record (16 kB)
// a read; the records the socket holds are taken in one system call and decrypted from memory.
constexpr std::size_t kSocketPiece = 128 * 1024;
// Memory given back to the system once all buffered bodies have drained after a peak this large.
constexpr long long kTrimAfterPeak = 32LL * 1024 * 1024;

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Percent escapes decoded (a '%' not followed by two hex digits stays as it is); in a query, '+'
// is a space.
std::string decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += plusIsSpace && ch == '+' ? ' ' : ch;
        }
    }
    return out;
}

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An IPv4 client reached over an IPv6 socket is named by its IPv4 address.
std::string addressText(const net::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// The address a trusted proxy names for its client, or nothing when it names none that parses.
std::optional<std::string> forwardedAddress(std::string_view realIp, std::string_view forwardedFor) {
    // The proxy's own X-Real-IP, else the last address of X-Forwarded-For: the one it appended
    // (those before it come from the client and prove nothing).
    std::string_view text = trim(realIp);
    if (text.empty()) {
        const std::size_t comma = forwardedFor.rfind(',');
        text = trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
    }
    boost::system::error_code error;
    const auto address = net::ip::make_address(std::string(text), error);
    if (error || text.empty()) return std::nullopt;
    return addressText(address);
}

// The Date field's IMF-fixdate, made once a second on each thread.
const char* httpDate() {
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

// The reply to a request refused before it reached the service, in the same JSON envelope.
ApiReply frontError(int status) {
    if (status == 413)
        return Api::error(413, QStringLiteral("请求格式错误: the body is larger than the service accepts"));
    ApiReply reply = Api::error(status, QStringLiteral("请求失败 (status %1)").arg(status));
    if (status == 503 || status == 429) reply.headers.emplace_back("Retry-After", "1");
    return reply;
}

}  // namespace

namespace https {

// Request body bytes buffered by all connections together, against one budget. The memory they
// took goes back to the system once they have all drained after a large peak: the allocator is
// told to keep freed blocks for speed (main.cpp), and without a trim a burst of large bodies
// would stay resident for good.
class BodyBudget {
public:
    explicit BodyBudget(long long limit) : _limit(limit) {}
    bool take(long long bytes) {
        long long used = _used.load(std::memory_order_relaxed);
        do {
            if (used + bytes > _limit) return false;
        } while (!_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        long long peak = _peak.load(std::memory_order_relaxed);
        while (used + bytes > peak && !_peak.compare_exchange_weak(peak, used + bytes, std::memory_order_relaxed)) {
        }
        return true;
    }
    void give(long long bytes) {
        if (_used.fetch_sub(bytes, std::memory_order_acq_rel) == bytes &&
            _peak.exchange(0, std::memory_order_relaxed) >= kTrimAfterPeak)
            ::malloc_trim(0);
    }
    long long used() const { return _used.load(std::memory_order_relaxed); }

private:
    const long long _limit;
    std::atomic<long long> _used{0};
    std::atomic<long long> _peak{0};  // since the last time all bodies had drained
};

// Part of the budget, held by one body until it is dropped.
class BudgetHold {
public:
    BudgetHold() = default;
    BudgetHold(BudgetHold&& other) noexcept
        : _budget(std::exchange(other._budget, nullptr)), _bytes(std::exchange(other._bytes, 0)) {}
    BudgetHold& operator=(BudgetHold&& other) noexcept {
        if (this != &other) {
            release();
            _budget = std::exchange(other._budget, nullptr);
            _bytes = std::exchange(other._bytes, 0);
        }
        return *this;
    }
    ~BudgetHold() { release(); }
    // Holds `total` bytes in all; false (holding what it held) when the budget cannot give them.
    bool growTo(BodyBudget& budget, long long total) {
        if (total <= _bytes) return true;
        if (!budget.take(total - _bytes)) return false;
        _budget = &budget;
        _bytes = total;
        return true;
    }
    void release() {
        if (_bytes) _budget->give(_bytes);
        _bytes = 0;
    }

private:
    BodyBudget* _budget = nullptr;
    long long _bytes = 0;
};

// Connections held by each client address.
class AddressCounts {
public:
    explicit AddressCounts(int limit) : _limit(limit) {}
    bool take(const std::string& address) {
        std::lock_guard guard(_lock);
        int& held = _held[address];
        if (held >= _limit) {
            if (held == 0) _held.erase(address);
            return false;
        }
        ++held;
        return true;
    }
    void give(const std::string& address) {
        std::lock_guard guard(_lock);
        const auto it = _held.find(address);
        if (it != _held.end() && --it->second <= 0) _held.erase(it);
    }

private:
    const int _limit;
    std::mutex _lock;
    std::unordered_map<std::string, int> _held;
};

// A request body read straight into the QByteArray the service takes, held against the budget
// as it comes (an announced length is held whole before any of it is read).
struct RequestBody {
    struct value_type {
        QByteArray bytes;
        BudgetHold hold;
        BodyBudget* budget = nullptr;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        explicit reader(http::header<isRequest, Fields>&, value_type& body) : _body(body) {}

        void init(const boost::optional<std::uint64_t>& length, beast::error_code& error) {
            error = {};
            // Reserved up to a megabyte at once, and whole once a megabyte has come: a client
            // announcing the largest bodies gets no memory for bytes it never sends.
            if (length) {
                _announced = *length;
                _body.bytes.reserve(qsizetype(std::min<std::uint64_t>(*length, 1 << 20)));
            }
        }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& error) {
            const std::size_t n = net::buffer_size(buffers);
            const qsizetype had = _body.bytes.size();
            if (!_body.hold.growTo(*_body.budget, had + qsizetype(n))) {
                error = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
                return 0;
            }
            if (_announced && _body.bytes.capacity() < had + qsizetype(n)) _body.bytes.reserve(qsizetype(_announced));
            for (const auto piece : beast::buffers_range_ref(buffers))
                _body.bytes.append(static_cast<const char*>(piece.data()), qsizetype(piece.size()));
            error = {};
            return n;
        }

        void finish(beast::error_code& error) { error = {}; }

    private:
        value_type& _body;
        std::uint64_t _announced = 0;
    };
};

using RequestParser = http::request_parser<RequestBody>;

// A reply as it goes out: the message refers to the body it keeps.
struct Reply {
    http::response<http::span_body<const char>> message;
    QByteArray body;
    bool keepAlive = true;
};

std::shared_ptr<Reply> makeReply(ApiReply from, bool keepAlive, bool headOnly) {
    auto reply = std::make_shared<Reply>();
    reply->body = std::move(from.body);
    reply->keepAlive = keepAlive;
    auto& m = reply->message;
    m.version(11);
    m.result(unsigned(from.status));
    m.set(http::field::date, httpDate());
    if (!from.contentType.isEmpty()) m.set(http::field::content_type, view(from.contentType));
    for (const auto& [name, value] : from.headers) {
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) continue;
        m.insert(view(name), view(value));
    }
    m.set(http::field::connection, keepAlive ? "keep-alive" : "close");
    // A reply to HEAD tells the length of what GET would send, and sends none of it.
    m.content_length(std::uint64_t(reply->body.size()));
    if (!headOnly) m.body() = {reply->body.constData(), std::size_t(reply->body.size())};
    return reply;
}

class Session;

struct Task {
    std::shared_ptr<Session> session;
    BudgetHold hold;  // given up after the request (and its body) is gone
    ApiRequest request;
    bool keepAlive = true, headOnly = false;
};

// What the connections share: settings, TLS, the loops, the limits and the workers.
class Front {
public:
    Front(const ServerSettings& s, Api& a);
    ~Front();
    void run();
    void stop();
    void submit(Task task);
    void accept();

    const ServerSettings settings;
    Api& api;
    BodyBudget budget;
    AddressCounts perAddress;
    std::unordered_set<std::string> trustedProxies;
    std::atomic<std::size_t> connections{0};
    std::size_t maxConnections = 100000;
    ssl::context tls{ssl::context::tls_server};
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> acceptPause;

private:
    void _admit(tcp::socket socket);
    void _work();
    void _stopWorkers();

    std::size_t _nextLoop = 0;
    std::vector<std::thread> _workers;
    std::mutex _taskLock;  // over _tasks and _workersStop
    std::condition_variable _taskReady;
    std::deque<Task> _tasks;
    bool _workersStop = false;
    // The workers' start: how many are left, how many failed, and the first failure.
    std::mutex _startLock;
    int _startLeft = 0, _startFailed = 0;
    std::string _startWhy;
};

// One client connection. It lives on one loop: everything below runs on that loop's thread, but
// answer(), which a worker posts there.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Front& front, tcp::socket socket, std::string peer, bool trustedPeer, std::string slot)
        : _front(front),
          _stream(std::move(socket), front.tls),
          _peer(std::move(peer)),
          _trustedPeer(trustedPeer),
          _slot(std::move(slot)),
          _timer(_stream.get_executor()) {}
    ~Session() {
        if (!_slot.empty()) _front.perAddress.give(_slot);
        _front.connections.fetch_sub(1, std::memory_order_relaxed);
    }

    net::any_io_executor executor() { return _stream.get_executor(); }

    void start() {
        expiresAfter(ms(_front.settings.transferMs));
        _stream.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code error) {
            if (!error) self->readHead();
        });
    }

    // The service's reply to the request handed to the workers.
    void answer(std::shared_ptr<Reply> reply) { write(std::move(reply)); }

private:
    tcp::socket& socket() { return beast::get_lowest_layer(_stream); }
    std::chrono::milliseconds ms(long long count) const { return std::chrono::milliseconds(count); }

    // The connection's deadline: whatever read or write is waiting when it passes ends with the
    // connection. One timer a connection, moved only when a deadline comes earlier than the one it
    // waits for; a later one is taken up when it fires, so most reads and writes touch no timer.
    void expiresAt(SteadyClock::time_point at) {
        _deadline = at;
        if (!_timerSet || at < _timerAt) setTimer(at);
    }
    void expiresAfter(std::chrono::milliseconds after) { expiresAt(SteadyClock::now() + after); }
    void expiresNever() { _deadline = SteadyClock::time_point::max(); }

    void setTimer(SteadyClock::time_point at) {
        _timerSet = true;
        _timerAt = at;
        _timer.expires_at(at);
        // A timer waiting does not keep a connection alive: a closed one goes at once.
        _timer.async_wait([weak = weak_from_this(), turn = ++_timerTurn](beast::error_code) {
            const auto self = weak.lock();
            if (!self || turn != self->_timerTurn) return;
            self->_timerSet = false;
            if (self->_deadline == SteadyClock::time_point::max()) return;
            if (SteadyClock::now() < self->_deadline) return self->setTimer(self->_deadline);
            beast::error_code ignored;
            self->socket().close(ignored);
        });
    }

    void readHead() {
        _parser.emplace();
        _parser->header_limit(std::uint32_t(kMaxHead));
        _parser->body_limit(std::uint64_t(_front.settings.maxBodyBytes));
        _parser->get().body().budget = &_front.budget;
        _headerChecked = false;
        _blankLines = 0;
        // Bytes already here (a request sent right behind the last) begin the next head now.
        _headBegun = _buffer.size() > 0;
        if (_headBegun)
            _headStart = SteadyClock::now();
        else
            _buffer.shrink_to_fit();  // an idle connection holds no read buffer
        if (auto& socketBuffer = _stream.next_layer().buffer(); socketBuffer.size() == 0) socketBuffer.shrink_to_fit();
        feed();
    }

    // Gives the parser what has come, and moves on as far as that goes.
    void feed() {
        for (;;) {
            if (_parser->is_done()) return dispatch();
            if (_bodyLeft > 0) return takeBody();
            if (!_parser->got_some() && !skipBlankLines()) return;
            if (_buffer.size() == 0) return readMore();
            beast::error_code error;
            const auto bytes = _buffer.data();
            const std::size_t used = _parser->put(bytes, error);
            if (!_headerChecked && _parser->is_header_done()) {
                _headerChecked = true;
                if (!checkHeader(std::string_view(static_cast<const char*>(bytes.data()), used))) return;
                _buffer.consume(used);
                if (_expectContinue) return sendContinue();
                continue;
            }
            _buffer.consume(used);
            if (error == http::error::need_more) {
                if (_parser->is_done()) continue;
                return readMore();
            }
            if (error) return refuse(error == http::error::bad_version ? versionStatus() : statusFor(error));
            if (used == 0 && !_parser->is_done()) return readMore();
        }
    }

    // Empty lines before a request line are passed over, up to the setting; false when the
    // connection was refused for them, or needs more to tell.
    bool skipBlankLines() {
        for (;;) {
            const auto bytes = _buffer.data();
            const auto* text = static_cast<const char*>(bytes.data());
            if (bytes.size() >= 2 && text[0] == '\r' && text[1] == '\n') {
                if (++_blankLines > _front.settings.maxBlankLines) {
                    refuse(400);
                    return false;
                }
                _buffer.consume(2);
                continue;
            }
            if (bytes.size() == 1 && text[0] == '\r') {
                readMore();
                return false;
            }
            return true;
        }
    }

    // Sets the deadline of the next read, and how much the socket is read at once.
    bool prepareRead() {
        const auto now = SteadyClock::now();
        if (_headerChecked) {
            // A body must move at least every `transferMs`, and average the minimum rate after
            // its first `transferMs`.
            const auto received = _parser->get().body().bytes.size();
            const auto byRate = _bodyStart + ms(_front.settings.transferMs) +
                                ms(received * 1000LL / std::max(1, _front.settings.minBodyRate));
            expiresAt(std::min(_lastProgress + ms(_front.settings.transferMs), byRate));
        } else if (_headBegun) {
            // A head has its time from its first byte, blank lines before it included.
            expiresAt(_headStart + ms(_front.settings.headTimeoutMs));
        } else {
            expiresAt(now + ms(_front.settings.idleMs));
        }
        // A connection waiting for its next request reads straight into TLS's own buffer; once a
        // request comes, the socket is read through the buffer, whose room is what a read asks for.
        const bool busy = _headBegun || _headerChecked;
        auto& socket = _stream.next_layer();
        socket.capacity(busy ? kSocketPiece : 0);
        if (busy) socket.buffer().reserve(kSocketPiece);
        return busy;
    }

    void readMore() {
        const std::size_t piece = prepareRead() ? kReadPiece : kIdlePiece;
        _stream.async_read_some(_buffer.prepare(piece),
                                [self = shared_from_this()](beast::error_code error, std::size_t n) {
                                    self->received(error, n);
                                });
    }

    // A body of announced length goes from the read buffer, then from the stream, straight into
    // its place (its length and its share of the budget were taken with the head).
    void takeBody() {
        auto& body = _parser->get().body().bytes;
        const auto here = std::min<std::uint64_t>(_bodyLeft, _buffer.size());
        if (here > 0) {
            body.append(static_cast<const char*>(_buffer.data().data()), qsizetype(here));
            _buffer.consume(std::size_t(here));
            _bodyLeft -= here;
        }
        if (_bodyLeft == 0) return dispatch();
        prepareRead();
        const qsizetype had = body.size();
        const auto piece = qsizetype(std::min<std::uint64_t>(_bodyLeft, kReadPiece));
        // Reserved up to a megabyte with the head, and whole once that is full.
        if (body.capacity() < had + piece) body.reserve(had + qsizetype(_bodyLeft));
        body.resize(had + piece);
        _stream.async_read_some(net::buffer(body.data() + had, std::size_t(piece)),
                                [self = shared_from_this(), had](beast::error_code error, std::size_t n) {
                                    if (error) return;  // the connection ends
                                    self->_parser->get().body().bytes.resize(had + qsizetype(n));
                                    self->_bodyLeft -= n;
                                    self->_lastProgress = SteadyClock::now();
                                    self->takeBody();
                                });
    }

    void received(beast::error_code error, std::size_t n) {
        // Closed by the client, a TLS failure or a deadline passed: the connection ends.
        if (error) return;
        _buffer.commit(n);
        const auto now = SteadyClock::now();
        if (!_headBegun) {
            _headBegun = true;
            _headStart = now;
        }
        _lastProgress = now;
        feed();
    }

    // The checks of a whole head before anything of the body is read; false when it was refused.
    bool checkHeader(std::string_view head) {
        auto& m = _parser->get();
        const std::string_view method = m.method_string();
        if (method.empty() || method.size() > 32 ||
            !std::all_of(method.begin(), method.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
            return refuse(400), false;
        const std::string_view target = m.target();
        if (target.empty() || target.front() != '/') return refuse(400), false;
        // A field folded onto the next line is refused rather than joined: a proxy in front might
        // read it otherwise.
        if (head.find("\r\n ") != std::string_view::npos || head.find("\r\n\t") != std::string_view::npos)
            return refuse(400), false;
        std::size_t fields = 0, hosts = 0;
        for (const auto& field : m) {
            ++fields;
            if (field.name() == http::field::host) ++hosts;
        }
        if (fields > kMaxFields) return refuse(431), false;
        // HTTP/1.1 names its host exactly once; HTTP/1.0 at most once.
        if (hosts > 1 || (m.version() == 11 && hosts == 0)) return refuse(400), false;
        const std::string_view coding = trim(m[http::field::transfer_encoding]);
        if (!coding.empty() && !beast::iequals(coding, "chunked")) return refuse(501), false;

        _keepAlive = m.keep_alive();
        // An HTTP/1.0 client cannot frame its next request after chunks it should not have sent.
        if (m.version() == 10 && m.chunked()) _keepAlive = false;
        _headOnly = m.method() == http::verb::head;
        if (!clientIs(m)) return false;

        const auto length = _parser->content_length();
        if (length && *length > std::uint64_t(_front.settings.maxBodyBytes)) return refuse(413), false;
        _expectContinue = false;
        _bodyLeft = 0;
        if (m.chunked() || (length && *length > 0)) {
            const std::string_view type = trim(m[http::field::content_type]);
            if (type.size() >= 19 && beast::iequals(type.substr(0, 19), "multipart/form-data"))  // no call takes a form
                return refuse(400, Api::error(400, QStringLiteral("请求格式错误: the body is not JSON"))), false;
            if (length && !m.body().hold.growTo(_front.budget, (long long)*length)) return refuse(503), false;
            if (length) _bodyLeft = *length;
            _bodyStart = _lastProgress = SteadyClock::now();
            _expectContinue = m.version() == 11 && beast::iequals(trim(m[http::field::expect]), "100-continue");
        }
        return true;
    }

    // The client of this request: the TCP peer, or the address a trusted proxy names, which then
    // counts against that address's connections. False when that address holds too many.
    bool clientIs(const http::request<RequestBody>& m) {
        _client = _peer;
        if (!_trustedPeer) return true;
        if (auto named = forwardedAddress(m["X-Real-IP"], m["X-Forwarded-For"])) _client = *named;
        if (_client == _slot) return true;
        if (!_slot.empty()) _front.perAddress.give(_slot);
        _slot.clear();
        if (_client == _peer) return true;  // the proxy's own request
        if (!_front.perAddress.take(_client)) return refuse(429), false;
        _slot = _client;
        return true;
    }

    static int statusFor(const beast::error_code& error) {
        if (error == http::error::header_limit) return 431;
        if (error == http::error::body_limit) return 413;
        if (error == boost::system::errc::not_enough_memory) return 503;
        return 400;
    }

    // HTTP/2.0 and the like are told their version is not served; a line that is no request at
    // all is a bad request.
    int versionStatus() {
        const auto bytes = _buffer.data();
        const std::string_view text(static_cast<const char*>(bytes.data()), bytes.size());
        const std::string_view line = text.substr(0, text.find("\r\n"));
        const std::size_t space = line.rfind(' ');
        return space != std::string_view::npos && line.compare(space + 1, 5, "HTTP/") == 0 &&
                       line.find(' ') < space
                   ? 505
                   : 400;
    }

    void sendContinue() {
        static const std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        _expectContinue = false;
        expiresAfter(ms(_front.settings.transferMs));
        net::async_write(_stream, net::buffer(kContinue.data(), kContinue.size()),
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) return;
                             self->_lastProgress = SteadyClock::now();
                             self->feed();
                         });
    }

    void dispatch() {
        auto& m = _parser->get();
        Task task;
        task.keepAlive = _keepAlive;
        task.headOnly = _headOnly;
        ApiRequest& r = task.request;
        // HEAD is GET without the body: every resource that answers GET answers it.
        r.method = _headOnly ? QStringLiteral("GET") : qstring(m.method_string());
        const std::string_view target = m.target();
        const std::size_t question = target.find('?');
        r.path = qstring(decode(target.substr(0, question), false));
        if (question != std::string_view::npos) {
            std::string_view query = target.substr(question + 1);
            while (!query.empty()) {
                const std::size_t amp = query.find('&');
                const std::string_view pair = query.substr(0, amp);
                if (!pair.empty()) {
                    const std::size_t eq = pair.find('=');
                    r.query.emplace(qstring(decode(pair.substr(0, eq), true)),
                                    qstring(eq == std::string_view::npos ? std::string()
                                                                         : decode(pair.substr(eq + 1), true)));
                }
                if (amp == std::string_view::npos) break;
                query.remove_prefix(amp + 1);
            }
        }
        for (const auto& field : m) {
            std::string name(field.name_string());
            for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            r.headers.emplace(QString::fromLatin1(name.data(), qsizetype(name.size())), qstring(field.value()));
        }
        r.body = std::move(m.body().bytes);
        task.hold = std::move(m.body().hold);
        r.remoteAddress = QString::fromStdString(_client);
        _parser.reset();
        // Nothing is read while the service works on the request: no deadline runs.
        expiresNever();
        task.session = shared_from_this();
        _front.submit(std::move(task));
    }

    // Answers a request the service never sees, and ends the connection after the reply.
    void refuse(int status, std::optional<ApiReply> reply = std::nullopt) {
        _parser.reset();  // its body and what it held of the budget go now
        write(makeReply(reply ? std::move(*reply) : frontError(status), false, false));
    }

    void write(std::shared_ptr<Reply> reply) {
        _reply = std::move(reply);
        expiresAfter(
            ms(_front.settings.transferMs + _reply->body.size() * 1000LL / std::max(1, _front.settings.minBodyRate)));
        http::async_write(_stream, _reply->message, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) return;
            const bool keepAlive = self->_reply->keepAlive;
            self->_reply.reset();
            if (keepAlive)
                self->readHead();
            else
                self->close();
        });
    }

    // The last reply is out: the TLS session ends with close_notify, then what the client still
    // sends is dropped until it closes too, or the linger time is over.
    void close() {
        expiresAfter(kLinger);
        _stream.async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            self->socket().shutdown(tcp::socket::shutdown_send, ignored);
            self->_drain.reset(new char[kIdlePiece]);
            self->drain();
        });
    }

    void drain() {
        socket().async_read_some(net::buffer(_drain.get(), kIdlePiece),
                                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                                        if (!error) self->drain();
                                    });
    }

    Front& _front;
    beast::ssl_stream<SocketStream> _stream;
    beast::flat_buffer _buffer;
    std::optional<RequestParser> _parser;
    const std::string _peer;
    const bool _trustedPeer;
    std::string _slot;    // the address whose connections count this one, if any
    std::string _client;  // of the request being read
    bool _headBegun = false, _headerChecked = false, _expectContinue = false;
    std::uint64_t _bodyLeft = 0;  // of an announced length, not yet read
    bool _keepAlive = true, _headOnly = false;
    int _blankLines = 0;
    SteadyClock::time_point _headStart, _bodyStart, _lastProgress;
    std::shared_ptr<Reply> _reply;  // being written
    std::unique_ptr<char[]> _drain;
    net::steady_timer _timer;
    SteadyClock::time_point _deadline = SteadyClock::time_point::max(), _timerAt;
    bool _timerSet = false;
    unsigned _timerTurn = 0;
};

Front::Front(const ServerSettings& s, Api& a)
    : settings(s), api(a), budget(s.bodyBudgetBytes), perAddress(s.maxConnectionsPerAddress) {
    for (const QString& proxy : s.trustedProxies) trustedProxies.insert(proxy.toStdString());
}

Front::~Front() {
    _stopWorkers();
    _tasks.clear();
    acceptPause.reset();
    acceptor.reset();
    keepRunning.clear();
    // Connections still open end with their loops.
    loops.clear();
}

void Front::stop() {
    for (auto& loop : loops) loop->stop();
}

void Front::submit(Task task) {
    {
        std::lock_guard guard(_taskLock);
        _tasks.push_back(std::move(task));
    }
    _taskReady.notify_one();
}

void Front::_stopWorkers() {
    {
        std::lock_guard guard(_taskLock);
        _workersStop = true;
    }
    _taskReady.notify_all();
    for (auto& w : _workers) w.join();
    _workers.clear();
}

void Front::_work() {
    // The database connection opens before the first request is taken: opened at the first
    // request instead, a burst of connections after a start waited on as many connections opening
    // at once (over a second for 64 on PostgreSQL).
    std::optional<std::string> failure;
    try {
        api.prepareWorker();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    {
        std::lock_guard guard(_startLock);
        if (failure && _startFailed++ == 0) _startWhy = *failure;
        if (--_startLeft == 0 && _startFailed > 0)
            std::fprintf(stderr,
                         "zelvar-server: %d of %d workers could not open the database at start and try again at "
                         "their first request (PostgreSQL must allow more connections than all servers' --threads "
                         "together): %s\n",
                         _startFailed, settings.threads, _startWhy.c_str());
    }
    for (;;) {
        Task task;
        {
            std::unique_lock lock(_taskLock);
            _taskReady.wait(lock, [this] { return _workersStop || !_tasks.empty(); });
            if (_workersStop) break;
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        QElapsedTimer timer;
        timer.start();
        ApiReply reply;
        try {
            reply = api.handle(task.request);
        } catch (...) {
            reply = Api::error(500, QStringLiteral("服务器内部错误"));
        }
        if (!settings.quiet)
            writeLogLine(escapeForLog(task.request.method.toStdString()) + ' ' +
                         escapeForLog(task.request.path.toStdString()) + ' ' + std::to_string(reply.status) + ' ' +
                         std::to_string(timer.elapsed()) + "ms");
        // The request's body, and its part of the budget, go before the reply is written.
        task.request = ApiRequest{};
        task.hold.release();
        auto out = makeReply(std::move(reply), task.keepAlive, task.headOnly);
        auto session = std::move(task.session);
        net::post(session->executor(), [session, out = std::move(out)]() mutable { session->answer(std::move(out)); });
    }
    api.finishWorker();
}

void Front::accept() {
    // New connections go to the loops in turn: those of a burst are shared evenly.
    net::io_context& to = *loops[_nextLoop++ % loops.size()];
    acceptor->async_accept(to, [this](beast::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted) return;
        if (error == net::error::no_descriptors || error == net::error::no_buffer_space ||
            error == net::error::no_memory) {
            // Out of descriptors: the waiting connections stay queued a moment, rather than the
            // loop spinning on them.
            acceptPause->expires_after(std::chrono::milliseconds(100));
            acceptPause->async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        if (!error) _admit(std::move(socket));
        accept();
    });
}

void Front::_admit(tcp::socket socket) {
    beast::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) return;
    std::string peer = addressText(remote.address());
    // Past either limit the connection is closed at once, before any TLS work.
    if (connections.load(std::memory_order_relaxed) >= maxConnections) return;
    const bool trusted = trustedProxies.count(peer) > 0;
    std::string slot;
    if (!trusted) {
        if (!perAddress.take(peer)) return;
        slot = peer;
    }
    connections.fetch_add(1, std::memory_order_relaxed);
    socket.set_option(tcp::no_delay(true), error);
    auto session = std::make_shared<Session>(*this, std::move(socket), std::move(peer), trusted, std::move(slot));
    net::dispatch(session->executor(), [session] { session->start(); });
}

void Front::run() {
    // A client gone while its reply is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    _startLeft = settings.threads;
    // Named, so that a look at the process's threads tells them apart.
    for (int i = 0; i < settings.threads; ++i)
        _workers.emplace_back([this, i] {
            ::pthread_setname_np(::pthread_self(), ("zelvar-work-" + std::to_string(i)).c_str());
            _work();
        });
    net::post(loops.front()->get_executor(), [this] { accept(); });
    std::vector<std::thread> loopThreads;
    for (std::size_t i = 0; i < loops.size(); ++i)
        loopThreads.emplace_back([this, i] {
            ::pthread_setname_np(::pthread_self(), ("zelvar-loop-" + std::to_string(i)).c_str());
            loops[i]->run();
        });
    for (auto& t : loopThreads) t.join();
    _stopWorkers();
}

}  // namespace https

HttpsServer::HttpsServer(const ServerSettings& settings, Api& api)
    : _front(std::make_unique<https::Front>(settings, api)) {
    https::Front& f = *_front;
    beast::error_code error;
    f.tls.use_certificate_chain_file(settings.certPath().toLocal8Bit().toStdString(), error);
    if (!error) f.tls.use_private_key_file(settings.keyPath().toLocal8Bit().toStdString(), ssl::context::pem, error);
    if (error || SSL_CTX_check_private_key(f.tls.native_handle()) != 1)
        throw std::runtime_error(
            ("cannot use the certificate " + settings.certPath() + " and key " + settings.keyPath()).toStdString());
    SSL_CTX* ctx = f.tls.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Idle connections give their TLS buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    // An event loop for each core, up to 8.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < cores; ++i) {
        f.loops.push_back(std::make_unique<net::io_context>(1));
        f.keepRunning.push_back(net::make_work_guard(*f.loops.back()));
    }
    // Every connection is a descriptor: the soft limit rises to the hard one, and a few hundred
    // stay for the database and the files.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        const rlim_t spare = rlim_t(settings.threads) * 4 + 256;
        f.maxConnections = files.rlim_cur > spare + 16 ? std::min<std::size_t>(100000, files.rlim_cur - spare) : 16;
    }
}

HttpsServer::~HttpsServer() = default;

int HttpsServer::bind() {
    https::Front& f = *_front;
    const auto fail = [&f] {
        return std::runtime_error(
            QStringLiteral("cannot listen on %1:%2").arg(f.settings.listenAddress).arg(f.settings.port).toStdString());
    };
    beast::error_code error;
    tcp::resolver resolver(*f.loops.front());
    const auto found = resolver.resolve(f.settings.listenAddress.toStdString(), std::to_string(f.settings.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error) throw fail();
    for (const auto& entry : found) {
        tcp::acceptor acceptor(*f.loops.front());
        acceptor.open(entry.endpoint().protocol(), error);
        if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
        if (!error) acceptor.bind(entry.endpoint(), error);
        if (!error) acceptor.listen(4096, error);
        if (!error) {
            f.acceptor.emplace(std::move(acceptor));
            break;
        }
    }
    if (!f.acceptor) throw fail();
    const int port = f.acceptor->local_endpoint().port();
    f.acceptPause.emplace(*f.loops.front());
    return port;
}

void HttpsServer::run() {
    if (!_front->acceptor) bind();
    _front->run();
}

void HttpsServer::stop() {
    _front->stop();
}

long long HttpsServer::bufferedBodyBytes() const {
    return _front->budget.used();
}

}  // namespace zelvar::server
