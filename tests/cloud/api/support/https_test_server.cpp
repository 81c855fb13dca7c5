/*
 * Accepts TLS connections on the loopback address, records each complete request and answers it
 * from a script. `accept` wraps a socket in a `Connection`, `onReadable` gathers bytes until the
 * request is whole, `answer` picks the reply and `write` sends it and closes. A held reply parks
 * the connection in `_held` until `release` answers it. `Connection` objects stay in
 * `_connections` for the server's lifetime, so the raw pointers in `_held` and in the signal
 * handlers remain valid; the socket inside may be gone, so it is checked before use.
 */
#include "https_test_server.h"

#include "cloud/api/ssl_config.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <stdexcept>

namespace zelvar::test {

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

ScriptedReply ScriptedReply::json(int status, const QByteArray& body, HeaderList extra) {
    ScriptedReply r;
    r.status = status;
    r.reason = status == 200 ? "OK" : "Scripted";
    r.headers = {{"Content-Type", "application/json"}};
    // Extra headers are appended, so an extra Content-Type gives a second line and does not
    // replace the first.
    r.headers += extra;
    r.body = body;
    return r;
}

HttpsTestServer::HttpsTestServer(const ServerIdentity& identity) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(identity.certificatePem, QSsl::Pem));
    // The key is read as an elliptic curve key, so the identity passed in must have one of that
    // kind.
    config.setPrivateKey(QSslKey(identity.privateKeyPem, QSsl::Ec, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(config);
    QObject::connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
    // Port 0 lets the system choose a free port, which `port()` reports afterwards; test runs
    // therefore do not compete for a fixed number.
    if (!_server.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("test server: cannot listen");
    _handler = [](const RecordedRequest&) { return ScriptedReply::json(404, R"({"message":"no script"})"); };
}

HttpsTestServer::~HttpsTestServer() {
    for (auto& c : _connections)
        if (c->socket) c->socket->abort();
}

QString HttpsTestServer::baseUrl(const QString& prefix, bool numericHost) const {
    return QStringLiteral("https://%1:%2%3")
        .arg(numericHost ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"))
        .arg(port())
        .arg(prefix);
}

void HttpsTestServer::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (_server.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(_server.nextPendingConnection());
        if (!socket) continue;
        auto conn = std::make_unique<Connection>();
        conn->socket = socket;
        Connection* c = conn.get();
        _connections.push_back(std::move(conn));
        QObject::connect(socket, &QIODevice::readyRead, this, [this, c] { onReadable(c); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // Data that arrived before `readyRead` was connected may not raise the signal again, and
        // the request would then wait forever.
        if (socket->bytesAvailable() > 0) onReadable(c);
    }
}

void HttpsTestServer::onReadable(Connection* c) {
    // Each connection gets one answer; bytes that arrive after it are ignored.
    if (!c->socket || c->answered) return;
    c->buffer += c->socket->readAll();
    const int end = c->buffer.indexOf("\r\n\r\n");
    // The header block is not complete yet. The bytes stay in the buffer and the next arrival
    // parses again from the start.
    if (end < 0) return;
    const QList<QByteArray> lines = c->buffer.left(end).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    // The 4 is the blank line's `\r\n\r\n`. With that mark at offset 100 and a Content-Length of
    // 20, nothing happens until 124 bytes are there. Without a Content-Length the body counts as
    // empty.
    if (c->buffer.size() < end + 4 + length) return;
    request.body = c->buffer.mid(end + 4, length);
    c->answered = true;
    _requests.push_back(request);
    answer(c, request);
}

void HttpsTestServer::answer(Connection* c, const RecordedRequest& request) {
    ScriptedReply reply;
    // A queued reply wins and is used once; the handler is not called for that request.
    if (!_queue.empty()) {
        reply = std::move(_queue.front());
        _queue.pop_front();
    } else {
        reply = _handler(request);
    }
    // Only the flag of a held reply matters, since `release` brings the reply that is finally
    // sent.
    if (reply.hold) {
        _held.push_back(c);
        return;
    }
    write(c, reply);
}

int HttpsTestServer::heldCount() const {
    int n = 0;
    // Connections whose client has left stay in the queue until `release` passes them, but they
    // are not counted.
    for (const Connection* c : _held) n += c->socket ? 1 : 0;
    return n;
}

bool HttpsTestServer::release(const ScriptedReply& reply) {
    while (!_held.empty()) {
        Connection* c = _held.front();
        _held.pop_front();
        if (!c->socket) continue;
        write(c, reply);
        return true;
    }
    return false;
}

void HttpsTestServer::write(Connection* c, const ScriptedReply& reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    c->socket->write(out);
    // Qt closes the socket only after the pending bytes are written, so the reply is not cut off.
    c->socket->disconnectFromHost();
}

std::unique_ptr<ConfiguredHttpClient> realTimeClient() {
    // Static, because the client is handed a pointer to the scheduler, which has to outlive it.
    static QtScheduler realTime;
    return std::make_unique<ConfiguredHttpClient>(SslConfig::createConfiguredHttpClient(), &realTime);
}

}  // namespace zelvar::test
