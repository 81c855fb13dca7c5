#include "https_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zelvar::server {
namespace {

// A request's line and headers together.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr int kMaxHeaders = 100;
// After the last reply of a connection, what the client still sends is read and dropped this
// long, so that the reply is not lost to a reset.
constexpr std::int64_t kLingerMs = 2000;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::uint64_t kListenerId = 0;
constexpr std::uint64_t kWakeId = ~std::uint64_t(0);

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Status";
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isTokenChar(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", ch) != nullptr;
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

std::string serialize(const ApiReply& reply, bool keepAlive, bool headOnly) {
    std::string out;
    out.reserve(std::size_t(reply.body.size()) + 256);
    out += "HTTP/1.1 ";
    out += std::to_string(reply.status);
    out += ' ';
    out += reasonPhrase(reply.status);
    out += "\r\n";
    if (!reply.contentType.isEmpty()) {
        out += "Content-Type: ";
        out.append(reply.contentType.constData(), std::size_t(reply.contentType.size()));
        out += "\r\n";
    }
    out += "Content-Length: ";
    out += std::to_string(reply.body.size());
    out += "\r\n";
    for (const auto& [name, value] : reply.headers) {
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) continue;
        out.append(name.constData(), std::size_t(name.size()));
        out += ": ";
        out.append(value.constData(), std::size_t(value.size()));
        out += "\r\n";
    }
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!headOnly) out.append(reply.body.constData(), std::size_t(reply.body.size()));
    return out;
}

// The reply to a request refused before it reached the service, in the same JSON envelope.
ApiReply frontError(int status) {
    if (status == 413)
        return Api::error(413, QStringLiteral("请求格式错误: the body is larger than the service accepts"));
    return Api::error(status, QStringLiteral("请求失败 (status %1)").arg(status));
}

std::string addressText(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a))
            inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

}  // namespace

namespace https {

class Front;

enum class Phase { handshake, head, body, chunks, working, writing, linger };

struct Conn {
    std::uint64_t id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    std::string peer;
    Phase phase = Phase::handshake;
    std::uint32_t events = 0;  // as registered with epoll; 0: not registered
    std::int64_t deadline = 0;
    std::string in;  // read, not yet taken
    std::string out;
    std::size_t sent = 0;
    Phase afterWrite = Phase::head;  // head: the next request; body or chunks: after "100 Continue"
    bool headBegun = false;          // the next request's first bytes have come
    // The request being read.
    ApiRequest request;
    bool keepAlive = true, headOnly = false;
    std::uint64_t bodyLeft = 0;  // of the announced length, or of the current chunk
    int chunkStage = 0;          // 0 its size line, 1 its data, 2 the line end after it, 3 trailers
    std::size_t trailerBytes = 0;
};

struct Done {
    std::uint64_t id = 0;
    std::string bytes;
    bool keepAlive = true;
};

// One event loop thread and the connections it holds.
class Loop {
public:
    explicit Loop(Front& front);
    ~Loop();
    void run();
    // From a worker: the reply to the request of connection `id`.
    void post(Done done);
    // From another loop: a connection it accepted, for this loop to hold.
    void adopt(int fd, std::string peer);
    void wake();
    void closeAll();

private:
    enum class Step { more, progressed };
    void acceptAll();
    bool pump(Conn& c);
    bool waitFor(Conn& c, int result);
    void want(Conn& c, std::uint32_t events);
    bool close(Conn& c);
    Step parse(Conn& c);
    Step readHead(Conn& c, std::string_view head, std::size_t consumed);
    Step readChunks(Conn& c);
    Step dispatch(Conn& c);
    Step refuse(Conn& c, int status, std::optional<ApiReply> reply = std::nullopt);
    void send(Conn& c, std::string bytes, Phase after);
    bool takeBody(Conn& c);
    void takeDone();
    void hold(int fd, std::string peer);
    void sweep();
    void listen(bool on);

    Front& _front;
    const std::int64_t _idleMs, _transferMs;
    int _epollFd = -1, _wakeFd = -1;
    std::int64_t _now = 0;
    std::int64_t _listenPausedUntil = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<Conn>> _conns;
    std::uint64_t _nextId = 1;
    std::unique_ptr<char[]> _readBuffer = std::make_unique<char[]>(kReadChunk);
    std::mutex _doneLock;  // over _done and _arrivals
    std::vector<Done> _done;
    std::vector<std::pair<int, std::string>> _arrivals;
};

struct Task {
    Loop* loop = nullptr;
    std::uint64_t id = 0;
    ApiRequest request;
    bool keepAlive = true, headOnly = false;
};

// What the loops share: the TLS context, the listening socket and the workers.
class Front {
public:
    Front(const ServerSettings& s, Api& a) : settings(s), api(a) {}
    ~Front();
    void run();
    void stop();
    void submit(Task task);

    ServerSettings settings;
    Api& api;
    SSL_CTX* ctx = nullptr;
    int listenFd = -1;
    std::atomic<bool> stopping{false};
    std::size_t maxConnectionsPerLoop = 10000;
    std::vector<std::unique_ptr<Loop>> loops;
    // New connections go to the loops in turn, whichever accepted them: those of a burst
    // (a client opening its connections at once) are shared evenly.
    std::atomic<std::size_t> nextLoop{0};

private:
    void _work();
    void _stopWorkers();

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

Loop::Loop(Front& front) : _front(front), _idleMs(front.settings.idleMs), _transferMs(front.settings.transferMs) {
    _epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    _wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_epollFd < 0 || _wakeFd < 0) throw std::runtime_error(std::string("cannot start: ") + std::strerror(errno));
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = kWakeId;
    ::epoll_ctl(_epollFd, EPOLL_CTL_ADD, _wakeFd, &e);
}

Loop::~Loop() {
    closeAll();
    ::close(_epollFd);
    ::close(_wakeFd);
}

void Loop::closeAll() {
    while (!_conns.empty()) close(*_conns.begin()->second);
    std::lock_guard guard(_doneLock);
    for (const auto& arrival : _arrivals) ::close(arrival.first);
    _arrivals.clear();
}

void Loop::wake() {
    const std::uint64_t one = 1;
    (void)!::write(_wakeFd, &one, sizeof one);
}

void Loop::post(Done done) {
    {
        std::lock_guard guard(_doneLock);
        _done.push_back(std::move(done));
    }
    wake();
}

void Loop::adopt(int fd, std::string peer) {
    {
        std::lock_guard guard(_doneLock);
        _arrivals.emplace_back(fd, std::move(peer));
    }
    wake();
}

Front::~Front() {
    _stopWorkers();
    loops.clear();
    if (listenFd >= 0) ::close(listenFd);
    if (ctx) SSL_CTX_free(ctx);
}

void Front::stop() {
    stopping.store(true);
    for (auto& loop : loops) loop->wake();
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
            std::fprintf(stderr, "%s %s %d %lldms\n", qPrintable(task.request.method), qPrintable(task.request.path),
                         reply.status, static_cast<long long>(timer.elapsed()));
        task.loop->post(Done{task.id, serialize(reply, task.keepAlive, task.headOnly), task.keepAlive});
    }
    api.finishWorker();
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
    std::vector<std::thread> loopThreads;
    for (std::size_t i = 0; i < loops.size(); ++i)
        loopThreads.emplace_back([this, i] {
            ::pthread_setname_np(::pthread_self(), ("zelvar-loop-" + std::to_string(i)).c_str());
            loops[i]->run();
        });
    for (auto& t : loopThreads) t.join();
    _stopWorkers();
    for (auto& loop : loops) loop->closeAll();
}

void Loop::want(Conn& c, std::uint32_t events) {
    if (c.events == events) return;
    epoll_event e{};
    e.events = events;
    e.data.u64 = c.id;
    if (events == 0)
        ::epoll_ctl(_epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    else
        ::epoll_ctl(_epollFd, c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &e);
    c.events = events;
}

bool Loop::close(Conn& c) {
    want(c, 0);
    SSL_free(c.ssl);
    ::close(c.fd);
    _conns.erase(c.id);  // c is gone
    return false;
}

bool Loop::waitFor(Conn& c, int result) {
    switch (SSL_get_error(c.ssl, result)) {
        case SSL_ERROR_WANT_READ:
            want(c, EPOLLIN);
            return true;
        case SSL_ERROR_WANT_WRITE:
            want(c, EPOLLOUT);
            return true;
        default:
            ERR_clear_error();
            return false;
    }
}

// Moves a connection on as far as it can go without waiting; false when it was closed.
bool Loop::pump(Conn& c) {
    for (;;) {
        switch (c.phase) {
            case Phase::handshake: {
                const int r = SSL_do_handshake(c.ssl);
                if (r != 1) return waitFor(c, r) || close(c);
                c.phase = Phase::head;
                c.deadline = _now + _idleMs;
                break;
            }
            case Phase::working:
                want(c, 0);
                return true;
            case Phase::writing: {
                while (c.sent < c.out.size()) {
                    std::size_t n = 0;
                    const int r = SSL_write_ex(c.ssl, c.out.data() + c.sent, c.out.size() - c.sent, &n);
                    if (r <= 0) return waitFor(c, r) || close(c);
                    c.sent += n;
                    c.deadline = _now + _transferMs;
                }
                c.out = std::string();
                c.sent = 0;
                if (c.afterWrite == Phase::linger) {
                    // The last reply is out: the TLS session ends, and what the client still sends
                    // is dropped until it closes too.
                    SSL_shutdown(c.ssl);
                    ERR_clear_error();
                    ::shutdown(c.fd, SHUT_WR);
                    c.phase = Phase::linger;
                    c.deadline = _now + kLingerMs;
                } else if (c.afterWrite == Phase::head) {
                    c.phase = Phase::head;
                    c.headBegun = !c.in.empty();
                    c.deadline = _now + (c.headBegun ? _transferMs : _idleMs);
                } else {
                    c.phase = c.afterWrite;  // the body, after "100 Continue"
                    c.deadline = _now + _transferMs;
                }
                c.afterWrite = Phase::head;
                break;
            }
            case Phase::linger: {
                for (;;) {
                    const ssize_t n = ::recv(c.fd, _readBuffer.get(), kReadChunk, 0);
                    if (n > 0) continue;
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                        want(c, EPOLLIN);
                        return true;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    return close(c);
                }
            }
            case Phase::head:
            case Phase::body:
            case Phase::chunks: {
                if (parse(c) == Step::progressed) break;
                std::size_t n = 0;
                if (c.phase == Phase::body && c.in.empty()) {
                    // A body is read straight into its place. Its announced length is reserved
                    // once a megabyte of it has come (before, a client announcing the largest
                    // bodies on many connections would have had that memory for nothing).
                    QByteArray& body = c.request.body;
                    const qsizetype had = body.size();
                    const qsizetype piece = qsizetype(std::min<std::uint64_t>(c.bodyLeft, 4 * kReadChunk));
                    if (body.capacity() < had + piece) body.reserve(had + qsizetype(c.bodyLeft));
                    body.resize(had + piece);
                    const int r = SSL_read_ex(c.ssl, body.data() + had, std::size_t(body.size() - had), &n);
                    body.resize(had + qsizetype(r > 0 ? n : 0));
                    if (r <= 0) return waitFor(c, r) || close(c);
                    c.bodyLeft -= n;
                    c.deadline = _now + _transferMs;
                    break;
                }
                const int r = SSL_read_ex(c.ssl, _readBuffer.get(), kReadChunk, &n);
                if (r <= 0) return waitFor(c, r) || close(c);  // closed by the client, or a TLS failure
                // A request's head must come whole in its time (from its first byte, blank lines
                // before it included); a body need only move.
                if (c.phase != Phase::head) {
                    c.deadline = _now + _transferMs;
                } else if (!c.headBegun) {
                    c.headBegun = true;
                    c.deadline = _now + _transferMs;
                }
                c.in.append(_readBuffer.get(), n);
                break;
            }
        }
    }
}

Loop::Step Loop::parse(Conn& c) {
    if (c.phase == Phase::head) {
        // Empty lines before a request line are passed over.
        std::size_t blank = 0;
        while (blank + 1 < c.in.size() && c.in[blank] == '\r' && c.in[blank + 1] == '\n') blank += 2;
        if (blank) c.in.erase(0, blank);
        const std::size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) return c.in.size() > kMaxHead ? refuse(c, 431) : Step::more;
        if (end > kMaxHead) return refuse(c, 431);
        const std::string head = c.in.substr(0, end);
        return readHead(c, head, end + 4);
    }
    if (c.phase == Phase::chunks) return readChunks(c);
    return takeBody(c) ? dispatch(c) : Step::more;
}

Loop::Step Loop::readHead(Conn& c, std::string_view head, std::size_t consumed) {
    c.request = ApiRequest{};
    c.keepAlive = true;
    c.headOnly = false;
    c.headBegun = false;
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.rfind(' ');
    if (space1 == std::string_view::npos || space1 == space2 || space1 == 0) return refuse(c, 400);
    const std::string_view method = requestLine.substr(0, space1);
    const std::string_view target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = requestLine.substr(space2 + 1);
    if (method.size() > 32 ||
        !std::all_of(method.begin(), method.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
        return refuse(c, 400);
    if (target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), [](char ch) { return ch > 0x20 && ch != 0x7f; }))
        return refuse(c, 400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(c, version.rfind("HTTP/", 0) == 0 ? 505 : 400);
    const bool http10 = version == "HTTP/1.0";

    std::optional<std::string> contentLength, transferEncoding;
    std::string connection, expect, contentType;
    int count = 0;
    while (lineEnd != std::string_view::npos) {
        const std::size_t from = lineEnd + 2;
        lineEnd = head.find("\r\n", from);
        const std::string_view line = head.substr(from, lineEnd == std::string_view::npos ? head.npos : lineEnd - from);
        if (++count > kMaxHeaders) return refuse(c, 431);
        const std::size_t colon = line.find(':');
        // A line folded onto the one before, or a name with spaces, is not taken.
        if (colon == std::string_view::npos || colon == 0 ||
            !std::all_of(line.begin(), line.begin() + std::ptrdiff_t(colon), isTokenChar))
            return refuse(c, 400);
        const std::string name = lower(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (name == "content-length") {
            // Two lengths that differ leave the body's end in doubt.
            if (contentLength && *contentLength != value) return refuse(c, 400);
            contentLength = std::string(value);
        } else if (name == "transfer-encoding") {
            if (transferEncoding) return refuse(c, 400);
            transferEncoding = lower(value);
        } else if (name == "connection") {
            connection = lower(value);
        } else if (name == "expect") {
            expect = lower(value);
        } else if (name == "content-type") {
            contentType = lower(value);
        }
        c.request.headers.emplace(QString::fromLatin1(name.data(), qsizetype(name.size())),
                                  QString::fromUtf8(value.data(), qsizetype(value.size())));
    }
    c.in.erase(0, consumed);

    const auto hasToken = [&connection](std::string_view token) {
        std::string_view rest = connection;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            if (trim(rest.substr(0, comma)) == token) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return false;
    };
    c.keepAlive = http10 ? hasToken("keep-alive") : !hasToken("close");
    c.headOnly = method == "HEAD";
    c.request.method = QString::fromLatin1(method.data(), qsizetype(method.size()));
    const std::size_t question = target.find('?');
    const std::string path = decode(target.substr(0, question), false);
    c.request.path = QString::fromUtf8(path.data(), qsizetype(path.size()));
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            if (!pair.empty()) {
                const std::size_t eq = pair.find('=');
                const std::string key = decode(pair.substr(0, eq), true);
                const std::string value =
                    eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1), true);
                c.request.query.emplace(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                        QString::fromUtf8(value.data(), qsizetype(value.size())));
            }
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    c.request.remoteAddress = QString::fromStdString(c.peer);

    // The body: chunks, an announced length, or none.
    const std::uint64_t maxBody = std::uint64_t(_front.settings.maxBodyBytes);
    std::uint64_t length = 0;
    if (transferEncoding) {
        if (contentLength) return refuse(c, 400);
        if (*transferEncoding != "chunked") return refuse(c, 501);
    } else if (contentLength) {
        if (contentLength->empty() || contentLength->size() > 18 ||
            !std::all_of(contentLength->begin(), contentLength->end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return refuse(c, 400);
        length = std::stoull(*contentLength);
        if (length > maxBody) return refuse(c, 413);
    }
    if (!transferEncoding && length == 0) return dispatch(c);
    if (contentType.rfind("multipart/form-data", 0) == 0)  // no call takes a form; its parts are not read
        return refuse(c, 400, Api::error(400, QStringLiteral("请求格式错误: the body is not JSON")));
    // A body is read straight into its place, its announced length reserved up to a megabyte at
    // once: grown piece by piece, an upload of some hundred kilobytes was copied again at every
    // doubling.
    if (transferEncoding) {
        c.phase = Phase::chunks;
        c.chunkStage = 0;
        c.trailerBytes = 0;
    } else {
        c.request.body.reserve(qsizetype(std::min<std::uint64_t>(length, 1 << 20)));
        c.phase = Phase::body;
        c.bodyLeft = length;
    }
    c.deadline = _now + _transferMs;
    if (expect == "100-continue" && !http10) send(c, "HTTP/1.1 100 Continue\r\n\r\n", c.phase);
    return Step::progressed;
}

Loop::Step Loop::readChunks(Conn& c) {
    const std::uint64_t maxBody = std::uint64_t(_front.settings.maxBodyBytes);
    for (;;) {
        if (c.chunkStage == 1) {
            if (!takeBody(c)) return Step::more;
            c.chunkStage = 2;
            continue;
        }
        const std::size_t eol = c.in.find("\r\n");
        if (eol == std::string::npos) return c.in.size() > 4096 ? refuse(c, 400) : Step::more;
        const std::string line = c.in.substr(0, eol);
        c.in.erase(0, eol + 2);
        if (c.chunkStage == 2) {
            if (!line.empty()) return refuse(c, 400);
            c.chunkStage = 0;
        } else if (c.chunkStage == 0) {
            const std::string_view size = trim(std::string_view(line).substr(0, line.find(';')));
            if (size.empty() || size.size() > 15) return refuse(c, 400);
            std::uint64_t value = 0;
            for (const char ch : size) {
                const int digit = hexValue(ch);
                if (digit < 0) return refuse(c, 400);
                value = value * 16 + std::uint64_t(digit);
            }
            if (value == 0) {
                c.chunkStage = 3;
            } else {
                if (std::uint64_t(c.request.body.size()) + value > maxBody) return refuse(c, 413);
                c.bodyLeft = value;
                c.chunkStage = 1;
            }
        } else {  // trailers, up to an empty line; their fields are not taken
            if (line.empty()) return dispatch(c);
            c.trailerBytes += eol + 2;
            if (c.trailerBytes > kMaxHead) return refuse(c, 431);
        }
    }
}

Loop::Step Loop::dispatch(Conn& c) {
    c.phase = Phase::working;
    want(c, 0);
    _front.submit(Task{this, c.id, std::move(c.request), c.keepAlive, c.headOnly});
    c.request = ApiRequest{};
    return Step::progressed;
}

// Answers a request the service never sees, and ends the connection after the reply.
Loop::Step Loop::refuse(Conn& c, int status, std::optional<ApiReply> reply) {
    c.request = ApiRequest{};
    send(c, serialize(reply ? *reply : frontError(status), false, false), Phase::linger);
    return Step::progressed;
}

// Sets a connection to write `bytes`, and then to go on in the phase `after` (head: the next
// request; body or chunks: the body after "100 Continue"; linger: the connection ends).
void Loop::send(Conn& c, std::string bytes, Phase after) {
    c.out = std::move(bytes);
    c.sent = 0;
    c.afterWrite = after;
    c.phase = Phase::writing;
    c.deadline = _now + _transferMs;
}

// Moves what was read of the body into it; true when the body (or its current chunk) is whole.
bool Loop::takeBody(Conn& c) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(c.bodyLeft, c.in.size()));
    c.request.body.append(c.in.data(), qsizetype(n));
    c.in.erase(0, n);
    c.bodyLeft -= n;
    return c.bodyLeft == 0;
}

void Loop::takeDone() {
    std::uint64_t count = 0;
    (void)!::read(_wakeFd, &count, sizeof count);
    std::vector<Done> finished;
    std::vector<std::pair<int, std::string>> arrivals;
    {
        std::lock_guard guard(_doneLock);
        finished.swap(_done);
        arrivals.swap(_arrivals);
    }
    for (auto& [fd, peer] : arrivals) hold(fd, std::move(peer));
    for (Done& d : finished) {
        const auto it = _conns.find(d.id);
        if (it == _conns.end()) continue;
        Conn& c = *it->second;
        send(c, std::move(d.bytes), d.keepAlive ? Phase::head : Phase::linger);
        pump(c);
    }
}

void Loop::listen(bool on) {
    // Each loop waits on the one listening socket; a new connection wakes only one of them.
    epoll_event e{};
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    e.data.u64 = kListenerId;
    ::epoll_ctl(_epollFd, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, _front.listenFd, on ? &e : nullptr);
}

void Loop::acceptAll() {
    for (;;) {
        sockaddr_storage addr{};
        socklen_t size = sizeof addr;
        const int fd =
            ::accept4(_front.listenFd, reinterpret_cast<sockaddr*>(&addr), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the waiting connections stay queued a moment, rather than
                // the loop spinning on them.
                listen(false);
                _listenPausedUntil = _now + 100;
            }
            return;
        }
        Loop& to = *_front.loops[_front.nextLoop.fetch_add(1, std::memory_order_relaxed) % _front.loops.size()];
        if (&to == this)
            hold(fd, addressText(addr));
        else
            to.adopt(fd, addressText(addr));
    }
}

void Loop::hold(int fd, std::string peer) {
    if (_conns.size() >= _front.maxConnectionsPerLoop) {
        ::close(fd);
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<Conn>();
    c->id = _nextId++;
    c->fd = fd;
    c->ssl = SSL_new(_front.ctx);
    if (!c->ssl) {
        ::close(fd);
        ERR_clear_error();
        return;
    }
    SSL_set_fd(c->ssl, fd);
    SSL_set_accept_state(c->ssl);
    c->peer = std::move(peer);
    c->deadline = _now + _transferMs;
    Conn& ref = *c;
    _conns.emplace(ref.id, std::move(c));
    pump(ref);
}

void Loop::sweep() {
    if (_listenPausedUntil && _now >= _listenPausedUntil) {
        _listenPausedUntil = 0;
        listen(true);
    }
    std::vector<std::uint64_t> late;
    for (const auto& [id, c] : _conns)
        if (c->phase != Phase::working && _now >= c->deadline) late.push_back(id);
    for (const std::uint64_t id : late) close(*_conns.at(id));
}

void Loop::run() {
    _now = steadyMs();
    listen(true);
    std::vector<epoll_event> events(256);
    std::int64_t nextSweep = _now + 250;
    while (!_front.stopping.load()) {
        const int n = ::epoll_wait(_epollFd, events.data(), int(events.size()), 250);
        _now = steadyMs();
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[std::size_t(i)].data.u64;
            if (id == kListenerId) {
                acceptAll();
            } else if (id == kWakeId) {
                takeDone();
            } else if (const auto it = _conns.find(id); it != _conns.end()) {
                pump(*it->second);
            }
        }
        if (_now >= nextSweep) {
            sweep();
            nextSweep = _now + 250;
        }
    }
}

}  // namespace https

HttpsServer::HttpsServer(const ServerSettings& settings, Api& api)
    : _front(std::make_unique<https::Front>(settings, api)) {
    https::Front& l = *_front;
    l.ctx = SSL_CTX_new(TLS_server_method());
    const std::string cert = settings.certPath().toLocal8Bit().toStdString();
    const std::string key = settings.keyPath().toLocal8Bit().toStdString();
    if (!l.ctx || SSL_CTX_use_certificate_chain_file(l.ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(l.ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(l.ctx) != 1) {
        ERR_clear_error();
        throw std::runtime_error(
            ("cannot use the certificate " + settings.certPath() + " and key " + settings.keyPath()).toStdString());
    }
    SSL_CTX_set_min_proto_version(l.ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(l.ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Partial writes let a large reply go out as the socket takes it; idle connections give their
    // buffers back.
    SSL_CTX_set_mode(l.ctx,
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    // A read takes whatever the socket holds, several TLS records at once, instead of one read for
    // each record's header and another for its rest. The loops read until TLS wants more from the
    // socket, so nothing read ahead is left waiting.
    SSL_CTX_set_read_ahead(l.ctx, 1);
    SSL_CTX_set_default_read_buffer_len(l.ctx, 64 * 1024);
    // An event loop for each core, up to 8.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < cores; ++i) l.loops.push_back(std::make_unique<https::Loop>(l));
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
        const std::size_t all =
            files.rlim_cur > spare + 16 ? std::min<std::size_t>(100000, files.rlim_cur - spare) : 16;
        l.maxConnectionsPerLoop = std::max<std::size_t>(1, all / l.loops.size());
    }
}

HttpsServer::~HttpsServer() = default;

int HttpsServer::bind() {
    https::Front& l = *_front;
    const auto fail = [&l] {
        return std::runtime_error(
            QStringLiteral("cannot listen on %1:%2").arg(l.settings.listenAddress).arg(l.settings.port).toStdString());
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string host = l.settings.listenAddress.toStdString();
    if (::getaddrinfo(host.c_str(), std::to_string(l.settings.port).c_str(), &hints, &found) != 0) throw fail();
    for (addrinfo* a = found; a && l.listenFd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4096) == 0)
            l.listenFd = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
    if (l.listenFd < 0) throw fail();
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(l.listenFd, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

void HttpsServer::run() {
    if (_front->listenFd < 0) bind();
    _front->run();
}

void HttpsServer::stop() {
    _front->stop();
}

}  // namespace zelvar::server
