#include "https_server.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelvar::server {
namespace {

void send(const ApiReply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name.toStdString(), value.toStdString());
    res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
}

}  // namespace

HttpsServer::HttpsServer(const ServerSettings& settings, Api& api) : _settings(settings), _api(api) {
    _server = std::make_unique<httplib::SSLServer>(settings.certPath().toLocal8Bit().constData(),
                                                   settings.keyPath().toLocal8Bit().constData());
    if (!_server->is_valid())
        throw std::runtime_error(
            ("cannot use the certificate " + settings.certPath() + " and key " + settings.keyPath()).toStdString());
    const int threads = settings.threads;
    // Every worker opens its database connection before the service takes its first request:
    // opened at the first request instead, a burst of connections after a start waited on as many
    // connections opening at once (over a second for 64 on PostgreSQL). Each worker takes one of
    // these first tasks (none returns before all have started), ahead of any request.
    _server->new_task_queue = [threads, &api] {
        auto* pool = new httplib::ThreadPool(std::size_t(threads));
        struct Start {
            explicit Start(int threads) : all(threads), left(threads) {}
            std::latch all;
            std::mutex lock;  // over the rest
            int left, failed = 0;
            std::string why;
        };
        auto start = std::make_shared<Start>(threads);
        for (int i = 0; i < threads; ++i)
            pool->enqueue([start, threads, &api] {
                std::optional<std::string> failure;
                try {
                    api.prepareWorker();
                } catch (const std::exception& e) {
                    failure = e.what();
                }
                {
                    std::lock_guard guard(start->lock);
                    if (failure && start->failed++ == 0) start->why = *failure;
                    if (--start->left == 0 && start->failed > 0)
                        std::fprintf(stderr,
                                     "zelvar-server: %d of %d workers could not open the database at start and try "
                                     "again at their first request (PostgreSQL must allow more connections than all "
                                     "servers' --threads together): %s\n",
                                     start->failed, threads, start->why.c_str());
                }
                start->all.arrive_and_wait();
            });
        return pool;
    };
    _server->set_tcp_nodelay(true);
    _server->set_keep_alive_max_count(100000);
    _server->set_keep_alive_timeout(5);
    _server->set_read_timeout(15, 0);
    _server->set_write_timeout(15, 0);
    _server->set_payload_max_length(std::size_t(settings.maxBodyBytes));

    const bool quiet = settings.quiet;
    auto serve = [this, quiet](const httplib::Request& req, httplib::Response& res, QByteArray body) {
        QElapsedTimer timer;
        timer.start();
        ApiRequest r;
        r.method = QString::fromStdString(req.method).toUpper();
        r.path = QString::fromStdString(req.path);
        for (const auto& [k, v] : req.params) r.query.emplace(QString::fromStdString(k), QString::fromStdString(v));
        for (const auto& [k, v] : req.headers)
            r.headers.emplace(QString::fromStdString(k).toLower(), QString::fromStdString(v));
        r.body = std::move(body);
        r.remoteAddress = QString::fromStdString(req.remote_addr);
        const ApiReply reply = _api.handle(r);
        send(reply, res);
        if (!quiet)
            std::fprintf(stderr, "%s %s %d %lldms\n", req.method.c_str(), req.path.c_str(), reply.status,
                         static_cast<long long>(timer.elapsed()));
    };
    auto handler = [serve](const httplib::Request& req, httplib::Response& res) {
        serve(req, res, QByteArray::fromStdString(req.body));
    };
    // A body is read straight into its place, its announced length reserved at once: grown
    // piece by piece, an upload of some hundred kilobytes was copied again at every doubling and
    // touched fresh memory each time, which cost as much as all the rest of its handling.
    const std::uint64_t maxBody = std::uint64_t(settings.maxBodyBytes);
    auto withBody = [serve, maxBody](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read) {
        if (req.is_multipart_form_data()) {
            // No call takes a form; its parts are not read.
            send(Api::error(400, QStringLiteral("请求格式错误: the body is not JSON")), res);
            res.set_header("Connection", "close");
            return;
        }
        QByteArray body;
        const std::string length = req.get_header_value("Content-Length");
        char* end = nullptr;
        const unsigned long long announced = std::strtoull(length.c_str(), &end, 10);
        if (!length.empty() && end && *end == '\0' && announced <= maxBody) body.reserve(qsizetype(announced));
        if (!read([&body](const char* data, std::size_t n) {
                body.append(data, qsizetype(n));
                return true;
            }))
            return;  // too large or cut off: the status is set, the error handler answers
        serve(req, res, std::move(body));
    };
    const char* all = ".*";
    _server->Get(all, handler);
    _server->Post(all, withBody);
    _server->Put(all, withBody);
    _server->Patch(all, withBody);
    _server->Delete(all, handler);
    _server->Options(all, handler);
    // Failures found before a handler ran (a body above the limit, a malformed request line)
    // still answer with the JSON envelope.
    _server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            QString message = QStringLiteral("请求失败 (status %1)").arg(res.status);
            if (res.status == 413)
                message = QStringLiteral("请求格式错误: the body is larger than the service accepts");
            const ApiReply reply = Api::error(res.status, message);
            res.set_content(reply.body.toStdString(), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));
    _server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        const ApiReply reply = Api::error(500, QStringLiteral("服务器内部错误"));
        res.status = 500;
        res.set_content(reply.body.toStdString(), "application/json");
    });
}

HttpsServer::~HttpsServer() = default;

int HttpsServer::bind() {
    const std::string host = _settings.listenAddress.toStdString();
    const int port = _settings.port == 0 ? _server->bind_to_any_port(host)
                                         : (_server->bind_to_port(host, _settings.port) ? _settings.port : -1);
    if (port <= 0)
        throw std::runtime_error(
            QStringLiteral("cannot listen on %1:%2").arg(_settings.listenAddress).arg(_settings.port).toStdString());
    return port;
}

void HttpsServer::run() {
    _server->listen_after_bind();
}

void HttpsServer::stop() {
    _server->stop();
}

}  // namespace zelvar::server
