#pragma once
// The HTTPS front of the service, on Boost.Beast and Asio. An event loop for each core holds the
// connections (front/listener.h, front/session.h): TLS handshakes, reading requests, writing
// replies, a deadline on every read and write. Worker threads (front/workers.h) run the service
// on whole requests, so that a slow database call never holds a network thread, and idle or
// slow clients hold no worker.
//
// What one client cannot take from the others: connections (at most so many from one address),
// buffered request bodies (one budget for all connections, a body past it is refused before any
// of it is kept), and time (a request's head must come whole within its deadline from its first
// byte, after a few blank lines at most; a body must keep a minimum rate).
#include <initializer_list>
#include <memory>

#include "api_messages.h"
#include "server_settings.h"

namespace zelvar::server {

class HttpsServer {
public:
    HttpsServer(const ServerSettings& settings, RequestHandler& handler);
    ~HttpsServer();

    // Binds the listening socket; returns the port (useful with port 0). Throws on failure.
    int bind();
    // Stops the server when one of `numbers` comes; called before run().
    void stopOnSignals(std::initializer_list<int> numbers);
    // Serves until stop() is called from another thread, or a signal named above comes.
    void run();
    void stop();

    // Request body bytes held now by all connections together, against --body-budget-bytes.
    long long bufferedBodyBytes() const;

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
};

}  // namespace zelvar::server
