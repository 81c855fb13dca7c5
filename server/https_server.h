#pragma once
// The HTTPS front of the service: an event loop thread for each core holds connections (TLS
// handshakes, reading requests, writing replies, timeouts), and a pool of worker threads (each
// with its database connection, opened at start) runs Api::handle on whole requests, first come
// first served. A connection costs a thread only while its request is handled: idle or slow
// clients hold none, and there may be many more connections than workers.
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

private:
    std::unique_ptr<https::Front> _front;
};

}  // namespace zelvar::server
