#pragma once
// Accepts connections and lets them in or closes them at once: at most so many in all (what the
// process's file limit allows) and so many from one address, before any TLS work. Each one let
// in becomes a Session on the next event loop in turn.
#include <QStringList>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "front/beast.h"
#include "front/client_address.h"

namespace zelvar::server::front {

struct Shared;

// Who may hold a connection, and how many each address holds.
class Admission {
public:
    Admission(int perAddress, const QStringList& trustedProxies, int threads);
    bool trusts(const std::string& peer) const { return _trustedProxies.count(peer) > 0; }
    // A new connection from `peer`, counted against `slot` (empty: against no address); false
    // when it is to be closed at once.
    bool enter(const std::string& slot);
    void leave(const std::string& slot);
    // Counts move from one address to another (a proxy's client named by a later request).
    bool takeAddress(const std::string& address) { return _perAddress.take(address); }
    void giveAddress(const std::string& address) { _perAddress.give(address); }

private:
    AddressCounts _perAddress;
    std::unordered_set<std::string> _trustedProxies;
    std::atomic<std::size_t> _connections{0};
    std::size_t _maxConnections = 100000;
};

class Listener {
public:
    Listener(Shared& shared, std::vector<std::unique_ptr<net::io_context>>& loops);
    // Binds the listening socket; returns the port (useful with port 0). Throws on failure.
    int bind(const std::string& address, int port);
    bool bound() const { return _acceptor.has_value(); }
    // Accepts until the loops stop.
    void start();

private:
    void accept();
    void admit(tcp::socket socket);

    Shared& _shared;
    std::vector<std::unique_ptr<net::io_context>>& _loops;
    std::size_t _nextLoop = 0;
    std::optional<tcp::acceptor> _acceptor;
    std::optional<net::steady_timer> _pause;
};

}  // namespace zelvar::server::front
