#pragma once
// The web service's endpoints, independent of the HTTP library: a request in, a reply out.
// Every reply body is a JSON object with "message" (the rules pages are HTML). api.cpp holds
// the routes, the tokens and the rate limits; each resource's handlers have a file of their own:
//   api_device.cpp              POST /device, PATCH /device/nickname
//   api_battlefront_upload.cpp  POST /battlefront, POST /battlefronts/syncinfo
//   api_leaderboard.cpp         GET /battlefronts/level-top
//   api_remote_battlefront.cpp  GET /battlefront/UUID/detail, /all, /map/LEVEL/INDEX
//   api_client_version.cpp      GET /client-version, GET /LANGUAGE/rules.html
//   replay_view.cpp             GET /replay/...
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "accepted_uploads.h"
#include "api_messages.h"
#include "core/records/json.h"
#include "data_access.h"
#include "database.h"
#include "gates.h"
#include "leaderboard.h"
#include "rate_limiter.h"
#include "server_settings.h"
#include "single_flight.h"
#include "token_cache.h"
#include "upload.h"
#include "upload_steps.h"

namespace zelvar::server {

class Api : public RequestHandler {
public:
    Api(ServerSettings settings, Database& database);
    ~Api() override;
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    ApiReply handle(const ApiRequest& request) override;

    // Readies the calling worker thread before its first request (its database connection).
    // Throws DatabaseError when the database cannot be opened; the first request tries again.
    void prepareWorker() override {
        _db.openForThisThread();
        _workersPrepared.fetch_add(1, std::memory_order_relaxed);
    }
    int workersPrepared() const { return _workersPrepared.load(std::memory_order_relaxed); }
    // The calling worker thread ends: its database connection closes.
    void finishWorker() override { _db.closeThreadConnection(); }

    // A failure's reply: {"message": message} with `status`.
    static ApiReply error(int status, const QString& message);

    // The contents written to the client-version file when there is none.
    static Json defaultClientVersion();

    // Game records replayed by uploads so far (a record stored unchanged before is not).
    long long recordsReplayed() const { return _checks.replayed(); }
    // Uploads answered as the same body stored before, with only their sync times written.
    long long uploadsKnown() const { return _uploadsKnown.load(std::memory_order_relaxed); }
    // Reads of the leaderboard's first ranks so far (not counting the ones found unneeded).
    unsigned long long rankingReads() const { return _leaderboard.reads(); }

private:
    struct Caller {
        QString deviceUuid;
        QString tokenHash;
    };
    // What a route's handler gets: the request, the values of the pattern's "*" segments in
    // order, and the caller (empty on a route that takes no token).
    struct Call {
        const ApiRequest& request;
        QStringList params;
        Caller caller;
    };
    // One endpoint: a method, a path of segments ("*" stands for any one segment), whether it
    // takes a token, and what answers it.
    struct Route {
        Route(const char* method, const char* path, bool needsToken, ApiReply (*handler)(Api&, const Call&));
        // Whether `segments` fit the path; the "*" segments' values go to `params`.
        bool matches(const QStringList& segments, QStringList& params) const;
        QString method;
        QStringList path;
        bool needsToken;
        ApiReply (*handler)(Api&, const Call&);
    };
    // Every endpoint; a request goes to the first whose path and method it fits.
    static const std::vector<Route>& _routes();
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
    // A stored battlefront; nothing for an unknown one or a text that is no identifier.
    std::optional<BattlefrontHead> _battlefront(const QString& uuid);
    // A battlefront's head as JSON with its owner's device brief in it (and apart), or a 404.
    struct OwnedHead {
        Json data;
        Json device;
    };
    OwnedHead _ownedHead(const QString& uuid, const Caller& c);
    // The reply to a body kept here whose battlefront still holds what it wrote, with only the
    // sync times written again; nothing for any other body.
    std::optional<ApiReply> _sentAgain(const QByteArray& body, std::size_t key, const Caller& c);
    // After a change by `device`: its next page shows the change.
    void _forgetCaches(bool tokens, const QString& device);
    // After an upload by `device` is stored.
    void _uploaded(const QString& device);

    // A leaderboard page past the first ranks, kept as the text of its rows.
    struct PageRows {
        struct Row {
            std::string before, after;  // the row's JSON text around the value of its "isMe"
            QString owner;
        };
        std::vector<Row> rows;
    };

    ServerSettings _settings;
    Database& _db;
    DataAccess _data;
    RateLimiter _addressLimiter, _tokenLimiter;
    TokenCache _tokens;
    // Pages past the first ranks and the number of battlefronts, each read at most once a second
    // (sooner after a change of this process) by one request while the others take the last.
    SingleFlight<std::shared_ptr<const PageRows>, std::pair<int, int>> _pages{10000};  // (page, limit)
    SingleFlight<long long> _totalBattlefronts;
    RecordChecks _checks;
    std::atomic<long long> _uploadsKnown{0};
    std::atomic<int> _workersPrepared{0};
    AcceptedUploads _accepted;
    FairGate _uploadWork;
    // Bodies sent again write their sync times in the order they came, as many at once as the
    // machine has cores.
    FairGate _syncWork;
    // Uploads of one battlefront write one after another in this process, so that the database
    // sees at most one of them per process waiting for the battlefront's row.
    KeyedTurns _battlefrontTurns;
    LeaderboardSnapshot _leaderboard;  // last: its thread starts when everything above exists
};

}  // namespace zelvar::server
