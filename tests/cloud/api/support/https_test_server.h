#pragma once
// A loopback HTTPS server whose replies the test scripts. It speaks just enough HTTP/1.1 for
// Qt's client: one request per connection, replies closed after writing. Replies can repeat
// header lines, carry any body, or never come (for time-outs).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "cloud/api/http_client.h"
#include "test_pki.h"

namespace zelvar::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    HeaderList headers;
    QByteArray body;

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const;  // first occurrence, "" when absent
};

struct ScriptedReply {
    int status = 200;
    QByteArray reason = "OK";
    HeaderList headers;  // Content-Length and Connection are added
    QByteArray body;
    bool hold = false;  // no answer until the test releases the request (release())

    // A reply with "Content-Type: application/json".
    static ScriptedReply json(int status, const QByteArray& body, HeaderList extra = {});
    static ScriptedReply held() {
        ScriptedReply r;
        r.hold = true;
        return r;
    }
};

class HttpsTestServer : public QObject {
public:
    explicit HttpsTestServer(const ServerIdentity& identity = TestPki::instance().server);
    ~HttpsTestServer() override;

    // "https://localhost:PORT" (or with 127.0.0.1) followed by `prefix`.
    QString baseUrl(const QString& prefix = {}, bool numericHost = false) const;
    quint16 port() const { return _server.serverPort(); }

    // Replies queued in order; when none is queued, the handler answers (default: 404).
    void enqueue(ScriptedReply reply) { _queue.push_back(std::move(reply)); }
    void setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler) { _handler = std::move(handler); }

    const std::vector<RecordedRequest>& requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }

    // Requests waiting on a held reply, oldest first.
    int heldCount() const;
    // Answers the oldest held request with `reply`; false when none is held (or its client
    // has gone).
    bool release(const ScriptedReply& reply);

private:
    struct Connection {
        QPointer<QSslSocket> socket;
        QByteArray buffer;
        bool answered = false;
    };
    void accept();
    void onReadable(Connection* c);
    void answer(Connection* c, const RecordedRequest& request);
    void write(Connection* c, const ScriptedReply& reply);

    QSslServer _server;
    std::deque<ScriptedReply> _queue;
    std::function<ScriptedReply(const RecordedRequest&)> _handler;
    std::vector<RecordedRequest> _requests;
    std::vector<std::unique_ptr<Connection>> _connections;
    std::deque<Connection*> _held;
};

// A request client whose time-outs run on real time, whatever scheduler the test installs:
// a test that drives its own timers by hand does not fire a request's time-out by accident.
std::unique_ptr<ConfiguredHttpClient> realTimeClient();

}  // namespace zelvar::test
