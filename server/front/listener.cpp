/*
 * Binds one listening socket and runs a chain of accepts on the first event loop, each accept
 * starting the next. An accepted socket belongs to a loop chosen in turn; it is checked against
 * the total and its address's count, then handed to a session. The order is bind, then start, then
 * running the loops. The handlers hold a bare pointer to the listener, so it must outlive the
 * loops' run.
 */
#include "front/listener.h"

#include <sys/resource.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <stdexcept>

#include "front/session.h"

namespace zelvar::server::front {

Admission::Admission(int perAddress, const QStringList& trustedProxies, int threads) : _perAddress(perAddress) {
    for (const QString& proxy : trustedProxies) _trustedProxies.insert(proxy.toStdString());
    // Every connection is a descriptor: the soft limit rises to the hard one, and a few hundred
    // stay for the database and the files.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        // With 4 threads 272 descriptors are spared, so a limit of 1024 allows 752 connections.
        // The comparison comes before the subtraction because rlim_t is unsigned and would wrap; a
        // limit of 288 or less gives the floor of 16.
        const rlim_t spare = rlim_t(threads) * 4 + 256;
        _maxConnections = files.rlim_cur > spare + 16 ? std::min<std::size_t>(100000, files.rlim_cur - spare) : 16;
    }
}

bool Admission::enter(const std::string& slot) {
    if (_connections.load(std::memory_order_relaxed) >= _maxConnections) return false;
    // The total is checked first, so a refusal there leaves no count taken for the address.
    if (!slot.empty() && !_perAddress.take(slot)) return false;
    _connections.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Needs the same slot that is counted at that moment, once for each successful enter.
void Admission::leave(const std::string& slot) {
    if (!slot.empty()) _perAddress.give(slot);
    _connections.fetch_sub(1, std::memory_order_relaxed);
}

Listener::Listener(Shared& shared, std::vector<std::unique_ptr<net::io_context>>& loops)
    : _shared(shared), _loops(loops) {}

int Listener::bind(const std::string& address, int port) {
    const auto fail = [&] { return std::runtime_error("cannot listen on " + address + ":" + std::to_string(port)); };
    net::io_context& first = *_loops.front();
    beast::error_code error;
    tcp::resolver resolver(first);
    const auto found =
        resolver.resolve(address, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error) throw fail();
    // A name may resolve to several addresses: the first that opens, binds and listens is kept,
    // and a failure at any step skips the rest of that entry.
    for (const auto& entry : found) {
        tcp::acceptor acceptor(first);
        acceptor.open(entry.endpoint().protocol(), error);
        if (!error) acceptor.set_option(net::socket_base::reuse_address(true), error);
        if (!error) acceptor.bind(entry.endpoint(), error);
        if (!error) acceptor.listen(4096, error);
        if (!error) {
            _acceptor.emplace(std::move(acceptor));
            break;
        }
    }
    if (!_acceptor) throw fail();
    _pause.emplace(first);
    // Asked of the socket, since with port 0 the system picks the number.
    return _acceptor->local_endpoint().port();
}

void Listener::start() {
    net::post(_loops.front()->get_executor(), [this] { accept(); });
}

void Listener::accept() {
    // New connections go to the loops in turn: those of a burst are shared evenly.
    net::io_context& to = *_loops[_nextLoop++ % _loops.size()];
    _acceptor->async_accept(to, [this](beast::error_code error, tcp::socket socket) {
        // A cancelled accept ends the chain: no further accept is started.
        if (error == net::error::operation_aborted) return;
        if (error == net::error::no_descriptors || error == net::error::no_buffer_space ||
            error == net::error::no_memory) {
            // Out of descriptors: the waiting connections stay queued a moment, rather than the
            // loop spinning on them.
            _pause->expires_after(std::chrono::milliseconds(100));
            _pause->async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        // Any other error costs only that connection, and accepting goes on.
        if (!error) admit(std::move(socket));
        accept();
    });
}

void Listener::admit(tcp::socket socket) {
    beast::error_code error;
    const auto remote = socket.remote_endpoint(error);
    // The client may already have gone, and then the socket has no remote address.
    if (error) return;
    std::string peer = addressText(remote.address());
    const bool trusted = _shared.admission.trusts(peer);
    // A trusted proxy's connections count against no address: its requests name their clients.
    std::string slot = trusted ? std::string() : peer;
    // Returning destroys the socket, which closes it.
    if (!_shared.admission.enter(slot)) return;
    socket.set_option(tcp::no_delay(true), error);
    auto session = std::make_shared<Session>(_shared, std::move(socket), std::move(peer), trusted, std::move(slot));
    // The session starts on its own executor, not on the accepting loop; the captured pointer
    // keeps it alive until then.
    net::dispatch(session->executor(), [session] { session->start(); });
}

}  // namespace zelvar::server::front
