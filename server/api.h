#pragma once
// The web service's endpoints, independent of the HTTP library: a request in, a reply out.
// Every reply body is a JSON object with "message" (the rules pages are HTML).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/records/json.h"
#include "database.h"
#include "rate_limiter.h"
#include "server_settings.h"
#include "upload.h"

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

class Api {
public:
    Api(ServerSettings settings, Database& database);

    ApiReply handle(const ApiRequest& request);

    // Reply for a request the HTTP layer refused before it reached handle() (a body too large).
    static ApiReply error(int status, const QString& message);

    // The contents written to the client-version file when there is none.
    static Json defaultClientVersion();

    // Game records replayed by uploads so far (a record stored unchanged before is not).
    long long recordsReplayed() const { return _recordsReplayed.load(std::memory_order_relaxed); }

private:
    struct Caller {
        QString deviceUuid;
        QString tokenHash;
    };
    ApiReply _route(const ApiRequest& r);
    std::optional<Caller> _authenticate(const ApiRequest& r);

    ApiReply _register(const ApiRequest& r);
    ApiReply _nickname(const ApiRequest& r, const Caller& c);
    ApiReply _upload(const ApiRequest& r, const Caller& c);
    ApiReply _syncInfo(const ApiRequest& r, const Caller& c);
    ApiReply _levelTop(const ApiRequest& r, const Caller& c);
    ApiReply _detail(const QString& uuid, const Caller& c);
    ApiReply _all(const QString& uuid, const Caller& c);
    ApiReply _map(const QString& uuid, const QString& level, const QString& index, const Caller& c);
    ApiReply _clientVersion();
    ApiReply _rulesPage(const QString& language);

    Json _parseBody(const ApiRequest& r) const;
    Json _deviceBrief(const QString& owner, const Caller& c);
    long long _totalBattlefronts();
    void _forgetCaches(bool tokens);

    ServerSettings _settings;
    Database& _db;
    RateLimiter _addressLimiter, _tokenLimiter;
    std::mutex _totalLock;
    long long _total = -1;
    long long _totalAtMs = 0;
    bool _countingTotal = false;

    struct CachedPage {
        struct Row {
            std::string before, after;  // the row's JSON text around the value of its "isMe"
            QString owner;
        };
        std::vector<Row> rows;
        qint64 atMs = 0;
    };
    struct PageSlot {
        std::shared_ptr<const CachedPage> page;
        bool reading = false;  // a request is reading the page again
    };
    std::mutex _cacheLock;
    QHash<QString, std::pair<QString, qint64>> _tokens;  // token hash -> device, when read
    std::map<std::pair<int, int>, PageSlot> _pages;      // (page, limit)
    std::atomic<long long> _recordsReplayed{0};
};

}  // namespace zelvar::server
