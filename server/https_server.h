#pragma once
// The HTTPS front of the service, on Boost.Beast and Asio. An io_context thread for each core
// holds the connections: TLS handshakes, reading requests through Beast's parser, writing
// replies, and a deadline on every read and write. A pool of worker threads (each with its
// database connection, opened at start) runs Api::handle on whole requests, first come first
// served, so a slow database call never holds a network thread, and idle or slow clients hold no
// worker.
//
// What one client cannot take from the others: connections (at most so many from one address),
// buffered request bodies (one budget for all connections, a body past it is refused before any
// of it is kept), and time (a request's head must come whole within its deadline from its first
// byte, after a few blank lines at most; a body must keep a minimum rate).
#include <QString>
#include <memory>

#include "api.h"
#include "server_settings.h"

namespace zelvar::server {

namespace https {
class Front;
}

class HttpsServer {
public:
    HttpsServer(const ServerSettings& settings, Api& api);
    ~HttpsServer();

    // Binds the listening socket; returns the port (useful with port 0). Throws on failure.
    int bind();
    // Serves until stop() is called from another thread.
    void run();
    void stop();

    // Request body bytes held now by all connections together, against --body-budget-bytes.
    long long bufferedBodyBytes() const;

private:
    std::unique_ptr<https::Front> _front;
};

}  // namespace zelvar::server
