/*
 * Assembles the HTTPS server and runs it: a TLS context from the configured certificate, the event
 * loops, the worker threads and the listener, owned together by one Parts object. Construction
 * loads the certificate and key, bind() takes the address and port, and run() starts the workers,
 * then the listener, then blocks in the loops. stop(), called from another thread or by the signal
 * wait on the first loop, ends the loops; run() then stops the workers and returns.
 */
#include "https_server.h"

#include <pthread.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include "front/session.h"

namespace zelvar::server {
using namespace front;

namespace {

ssl::context tlsContext(const ServerSettings& settings) {
    ssl::context tls(ssl::context::tls_server);
    beast::error_code error;
    tls.use_certificate_chain_file(settings.certPath().toLocal8Bit().toStdString(), error);
    if (!error) tls.use_private_key_file(settings.keyPath().toLocal8Bit().toStdString(), ssl::context::pem, error);
    // The loading calls report through `error` instead of throwing, and the key is tried only once
    // the chain has loaded. A key that does not belong to the certificate is caught here, at
    // start, rather than at each handshake.
    if (error || SSL_CTX_check_private_key(tls.native_handle()) != 1)
        throw std::runtime_error(
            ("cannot use the certificate " + settings.certPath() + " and key " + settings.keyPath()).toStdString());
    SSL_CTX* ctx = tls.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Idle connections give their TLS buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    return tls;
}

// An event loop for each core, up to 8, each run by a thread of its own.
class EventLoops {
public:
    EventLoops() {
        // hardware_concurrency() may return 0 when the count is unknown: the clamp makes that 1
        // loop, and 16 cores give 8.
        const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        for (unsigned i = 0; i < cores; ++i) {
            loops.push_back(std::make_unique<net::io_context>(1));
            // Without a work guard, a loop with nothing pending, such as one with no connection
            // yet, would return from run() at once.
            _keepRunning.push_back(net::make_work_guard(*loops.back()));
        }
    }
    // Until stop().
    void run() {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < loops.size(); ++i)
            threads.emplace_back([this, i] {
                ::pthread_setname_np(::pthread_self(), ("zelvar-loop-" + std::to_string(i)).c_str());
                loops[i]->run();
            });
        for (auto& t : threads) t.join();
    }
    void stop() {
        for (auto& loop : loops) loop->stop();
    }

    std::vector<std::unique_ptr<net::io_context>> loops;

private:
    std::vector<net::executor_work_guard<net::io_context::executor_type>> _keepRunning;
};

}  // namespace

// Declared so that each is destroyed after what uses it: the workers' jobs and the loops'
// connections go before the budget and the counts they hold parts of.
struct HttpsServer::Parts {
    Parts(const ServerSettings& s, RequestHandler& handler)
        : settings(s),
          tls(tlsContext(s)),
          budget(s.bodyBudgetBytes),
          admission(s.maxConnectionsPerAddress, s.trustedProxies, s.threads),
          workers(s.threads, handler),
          shared{settings, tls, budget, admission, workers, handler},
          listener(shared, events.loops) {}

    const ServerSettings settings;
    ssl::context tls;
    BodyBudget budget;
    Admission admission;
    EventLoops events;
    Workers workers;
    Shared shared;
    Listener listener;
    // Declared last, so it is destroyed before the loop it is registered with.
    std::optional<net::signal_set> stopSignals;
};

HttpsServer::HttpsServer(const ServerSettings& settings, RequestHandler& handler)
    : _parts(std::make_unique<Parts>(settings, handler)) {}

HttpsServer::~HttpsServer() = default;

int HttpsServer::bind() {
    return _parts->listener.bind(_parts->settings.listenAddress.toStdString(), _parts->settings.port);
}

void HttpsServer::stopOnSignals(std::initializer_list<int> numbers) {
    _parts->stopSignals.emplace(*_parts->events.loops.front());
    for (const int number : numbers) _parts->stopSignals->add(number);
    _parts->stopSignals->async_wait([this](beast::error_code error, int) {
        // A cancelled wait arrives with an error and must not stop the server.
        if (!error) stop();
    });
}

void HttpsServer::run() {
    if (!_parts->listener.bound()) bind();
    // A client gone while its reply is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Workers run before the first connection can be accepted, so a request finds threads to take
    // it.
    _parts->workers.start();
    _parts->listener.start();
    _parts->events.run();
    // The loop threads are joined by now, so none of them can hand over another job.
    _parts->workers.stop();
}

void HttpsServer::stop() {
    _parts->events.stop();
}

long long HttpsServer::bufferedBodyBytes() const {
    return _parts->budget.used();
}

}  // namespace zelvar::server
