#pragma once
// A request as the service sees it and its reply, apart from any HTTP library: the front makes
// the one from the wire and writes the other back.
#include <QByteArray>
#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace zelvar::server {

struct ApiRequest {
    QString method;  // upper case
    QString path;    // decoded, without the query
    std::map<QString, QString> query;
    std::map<QString, QString> headers;  // names in lower case
    QByteArray body;
    QString remoteAddress;
};

struct ApiReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

// A reply of only {"message": message}, the envelope every failure keeps.
ApiReply messageReply(int status, const QString& message);

// What the front hands whole requests to, from its worker threads.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Readies the calling worker thread before its first request; throws when it cannot (the
    // first request tries again).
    virtual void prepareWorker() = 0;
    // The calling worker thread ends.
    virtual void finishWorker() = 0;
    virtual ApiReply handle(const ApiRequest& request) = 0;
};

}  // namespace zelvar::server
