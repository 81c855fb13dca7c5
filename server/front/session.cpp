#include "front/session.h"

#include <QElapsedTimer>
#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cctype>

#include "front/request_policy.h"
#include "front/request_target.h"
#include "log_line.h"

namespace zelvar::server::front {
namespace {

// A request's line and headers together.
constexpr std::size_t kMaxHead = 64 * 1024;
// After the last reply of a connection, its TLS session is closed and what the client still
// sends is read and dropped this long, so that the reply is not lost to a reset.
constexpr auto kLinger = std::chrono::seconds(2);
// Reads take up to this much at once; a connection waiting for its next request asks for less,
// so that an idle one holds a small buffer (and none between requests).
constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kIdlePiece = 4 * 1024;
// What one read from the socket takes while a request comes: TLS hands over one record (16 kB)
// a read, and the records the socket holds are taken in one system call.
constexpr std::size_t kSocketPiece = 128 * 1024;

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A request as the workers take it.
struct Job {
    std::shared_ptr<Session> session;
    BudgetHold hold;  // given up after the request (and its body) is gone
    ApiRequest request;
    bool keepAlive = true, headOnly = false;
};

// Runs on a worker: the service's reply, written back on the session's loop.
template <class Answer>
void serve(Shared& shared, Job& job, Answer answer) {
    QElapsedTimer timer;
    timer.start();
    ApiReply reply;
    try {
        reply = shared.handler.handle(job.request);
    } catch (...) {
        reply = messageReply(500, QStringLiteral("服务器内部错误"));
    }
    if (!shared.settings.quiet)
        writeLogLine(escapeForLog(job.request.method.toStdString()) + ' ' +
                     escapeForLog(job.request.path.toStdString()) + ' ' + std::to_string(reply.status) + ' ' +
                     std::to_string(timer.elapsed()) + "ms");
    // The request's body, and its part of the budget, go before the reply is written.
    job.request = ApiRequest{};
    job.hold.release();
    answer(makeReply(std::move(reply), job.keepAlive, job.headOnly));
}

}  // namespace

Session::Session(Shared& shared, tcp::socket socket, std::string peer, bool trustedPeer, std::string slot)
    : _shared(shared),
      _stream(std::move(socket), shared.tls),
      _deadline(_stream.get_executor(), beast::get_lowest_layer(_stream)),
      _peer(std::move(peer)),
      _trustedPeer(trustedPeer),
      _slot(std::move(slot)) {}

Session::~Session() {
    _shared.admission.leave(_slot);
}

void Session::start() {
    _deadline.belongsTo(weak_from_this());
    _deadline.after(ms(_shared.settings.transferMs));
    _stream.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code error) {
        if (!error) self->readHead();
    });
}

void Session::readHead() {
    _parser.emplace();
    _parser->header_limit(std::uint32_t(kMaxHead));
    _parser->body_limit(std::uint64_t(_shared.settings.maxBodyBytes));
    _parser->get().body().budget = &_shared.budget;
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
void Session::feed() {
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
            if (!checkHead(std::string_view(static_cast<const char*>(bytes.data()), used))) return;
            _buffer.consume(used);
            if (_expectContinue) return sendContinue();
            continue;
        }
        _buffer.consume(used);
        if (error == http::error::need_more) {
            if (_parser->is_done()) continue;
            return readMore();
        }
        if (error) {
            const auto rest = _buffer.data();
            return refuse(Refusal{
                parseFailureStatus(error, std::string_view(static_cast<const char*>(rest.data()), rest.size()))});
        }
        if (used == 0 && !_parser->is_done()) return readMore();
    }
}

// Empty lines before a request line are passed over, up to the setting; false when the
// connection was refused for them, or needs more to tell.
bool Session::skipBlankLines() {
    for (;;) {
        const auto bytes = _buffer.data();
        const auto* text = static_cast<const char*>(bytes.data());
        if (bytes.size() >= 2 && text[0] == '\r' && text[1] == '\n') {
            if (++_blankLines > _shared.settings.maxBlankLines) {
                refuse(Refusal{400});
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

// Sets the deadline of the next read, and how much the socket is read at once; true while a
// request comes.
bool Session::prepareRead() {
    const auto& s = _shared.settings;
    if (_headerChecked) {
        // A body must move at least every `transferMs`, and average the minimum rate after its
        // first `transferMs`.
        const auto received = _parser->get().body().bytes.size();
        const auto byRate = _bodyStart + ms(s.transferMs) + ms(received * 1000LL / std::max(1, s.minBodyRate));
        _deadline.at(std::min(_lastProgress + ms(s.transferMs), byRate));
    } else if (_headBegun) {
        // A head has its time from its first byte, blank lines before it included.
        _deadline.at(_headStart + ms(s.headTimeoutMs));
    } else {
        _deadline.after(ms(s.idleMs));
    }
    // A connection waiting for its next request reads straight into TLS's own buffer; once a
    // request comes, the socket is read through the buffer, whose room is what a read asks for.
    const bool busy = _headBegun || _headerChecked;
    auto& socket = _stream.next_layer();
    socket.capacity(busy ? kSocketPiece : 0);
    if (busy) socket.buffer().reserve(kSocketPiece);
    return busy;
}

void Session::readMore() {
    const std::size_t piece = prepareRead() ? kReadPiece : kIdlePiece;
    _stream.async_read_some(
        _buffer.prepare(piece),
        [self = shared_from_this()](beast::error_code error, std::size_t n) { self->received(error, n); });
}

void Session::received(beast::error_code error, std::size_t n) {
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
bool Session::checkHead(std::string_view text) {
    auto& m = _parser->get();
    if (auto refusal = headRefusal(m, text)) return refuse(*refusal), false;
    _keepAlive = m.keep_alive();
    // An HTTP/1.0 client cannot frame its next request after chunks it should not have sent.
    if (m.version() == 10 && m.chunked()) _keepAlive = false;
    _headOnly = m.method() == http::verb::head;
    if (!clientIs(m)) return false;

    const auto length = _parser->content_length();
    const std::optional<std::uint64_t> announced = length ? std::optional(*length) : std::nullopt;
    if (auto refusal = bodyRefusal(m, announced, m.chunked(), _shared.settings.maxBodyBytes))
        return refuse(*refusal), false;
    _expectContinue = false;
    _bodyLeft = 0;
    if (m.chunked() || (length && *length > 0)) {
        if (length && !m.body().hold.growTo(_shared.budget, (long long)*length)) return refuse(Refusal{503}), false;
        if (length) _bodyLeft = *length;
        _bodyStart = _lastProgress = SteadyClock::now();
        _expectContinue = m.version() == 11 &&
                          beast::iequals(boost::algorithm::trim_copy_if(
                                             m[http::field::expect], [](char ch) { return ch == ' ' || ch == '\t'; }),
                                         "100-continue");
    }
    return true;
}

// The client of this request: the TCP peer, or the address a trusted proxy names, which then
// counts against that address's connections. False when that address holds too many.
bool Session::clientIs(const http::request<RequestBody>& m) {
    _client = _peer;
    if (!_trustedPeer) return true;
    if (auto named = forwardedAddress(m["X-Real-IP"], m["X-Forwarded-For"])) _client = *named;
    if (_client == _slot) return true;
    if (!_slot.empty()) _shared.admission.giveAddress(_slot);
    _slot.clear();
    if (_client == _peer) return true;  // the proxy's own request
    if (!_shared.admission.takeAddress(_client)) return refuse(Refusal{429}), false;
    _slot = _client;
    return true;
}

void Session::sendContinue() {
    static const std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    _expectContinue = false;
    _deadline.after(ms(_shared.settings.transferMs));
    net::async_write(_stream, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         if (error) return;
                         self->_lastProgress = SteadyClock::now();
                         self->feed();
                     });
}

// A body of announced length goes from the read buffer, then from the stream, straight into its
// place (its length and its share of the budget were taken with the head).
void Session::takeBody() {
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

void Session::dispatch() {
    auto& m = _parser->get();
    Job job;
    job.keepAlive = _keepAlive;
    job.headOnly = _headOnly;
    ApiRequest& r = job.request;
    // HEAD is GET without the body: every resource that answers GET answers it.
    r.method = _headOnly ? QStringLiteral("GET") : qstring(m.method_string());
    RequestTarget target = readTarget(m.target());
    r.path = std::move(target.path);
    r.query = std::move(target.query);
    for (const auto& field : m) {
        std::string name(field.name_string());
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        r.headers.emplace(QString::fromLatin1(name.data(), qsizetype(name.size())), qstring(field.value()));
    }
    r.body = std::move(m.body().bytes);
    job.hold = std::move(m.body().hold);
    r.remoteAddress = QString::fromStdString(_client);
    _parser.reset();
    // Nothing is read while the service works on the request: no deadline runs.
    _deadline.never();
    job.session = shared_from_this();
    _shared.workers.post([&shared = _shared, job = std::move(job)]() mutable {
        auto session = job.session;
        serve(shared, job, [session](std::shared_ptr<Reply> reply) {
            net::post(session->executor(), [session, reply = std::move(reply)]() mutable { session->write(reply); });
        });
    });
}

// Answers a request the service never sees, and ends the connection after the reply.
void Session::refuse(const Refusal& refusal) {
    _parser.reset();  // its body and what it held of the budget go now
    write(makeReply(refusalReply(refusal), false, false));
}

void Session::write(std::shared_ptr<Reply> reply) {
    _reply = std::move(reply);
    _deadline.after(
        ms(_shared.settings.transferMs + _reply->body.size() * 1000LL / std::max(1, _shared.settings.minBodyRate)));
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
void Session::close() {
    _deadline.after(kLinger);
    _stream.async_shutdown([self = shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        self->socket().shutdown(tcp::socket::shutdown_send, ignored);
        self->_drain.reset(new char[kIdlePiece]);
        self->drain();
    });
}

void Session::drain() {
    socket().async_read_some(net::buffer(_drain.get(), kIdlePiece),
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 if (!error) self->drain();
                             });
}

}  // namespace zelvar::server::front
