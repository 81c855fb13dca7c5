#pragma once
// One client connection, as its steps: the TLS handshake, reading a request's head, the checks
// of the head, its body, handing it to the workers, writing the reply; then the next request,
// or the close. A Session lives on one event loop: everything runs on that loop's thread, but
// the worker's job, whose reply is posted back to it.
#include <boost/asio/ssl.hpp>
#include <memory>
#include <optional>
#include <string>

#include "api_messages.h"
#include "front/beast.h"
#include "front/body_budget.h"
#include "front/buffered_socket.h"
#include "front/deadline.h"
#include "front/listener.h"
#include "front/reply.h"
#include "front/request_body.h"
#include "front/workers.h"
#include "server_settings.h"

namespace zelvar::server::front {

// What every connection of the front uses.
struct Shared {
    const ServerSettings& settings;
    ssl::context& tls;
    BodyBudget& budget;
    Admission& admission;
    Workers& workers;
    RequestHandler& handler;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Shared& shared, tcp::socket socket, std::string peer, bool trustedPeer, std::string slot);
    ~Session();

    net::any_io_executor executor() { return _stream.get_executor(); }
    // The TLS handshake; the first request follows.
    void start();

private:
    tcp::socket& socket() { return beast::get_lowest_layer(_stream); }
    std::chrono::milliseconds ms(long long count) const { return std::chrono::milliseconds(count); }

    // The head.
    void readHead();
    void feed();
    bool skipBlankLines();
    bool prepareRead();
    void readMore();
    void received(beast::error_code error, std::size_t n);
    // The checks, once the head is whole.
    bool checkHead(std::string_view text);
    bool clientIs(const http::request<RequestBody>& m);
    // The body.
    void sendContinue();
    void takeBody();
    // The service.
    void dispatch();
    void refuse(const Refusal& refusal);
    // The reply, and the end.
    void write(std::shared_ptr<Reply> reply);
    void close();
    void drain();

    Shared& _shared;
    beast::ssl_stream<BufferedSocket> _stream;
    Deadline _deadline;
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
};

}  // namespace zelvar::server::front
