#pragma once
// The HTTPS front of the service: cpp-httplib with a pool of worker threads (each opens its
// database connection at start), TLS from the configured certificate and key, a body-size limit
// checked before a body is read, and a request log on stderr. Every request goes to Api::handle.
#include <QString>
#include <memory>

#include "api.h"
#include "server_settings.h"

namespace httplib {
class SSLServer;
}

namespace zelvar::server {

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
    ServerSettings _settings;
    Api& _api;
    std::unique_ptr<httplib::SSLServer> _server;
};

}  // namespace zelvar::server
