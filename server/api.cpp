/*
 * Takes a request through its checks to the handler that answers it: the limit per address, the
 * route table, then, where the route asks for one, the token and the limit per token. The steps
 * refuse by throwing, and the entry point turns what is thrown into a reply. Devices found by
 * token are kept in a cache, and a change by a device makes the kept pages and rankings be read
 * again.
 */
#include "api.h"

#include <QDateTime>
#include <QThread>

#include "api_common.h"
#include "api_json.h"
#include "core/util/crypto.h"
#include "replay_view.h"

namespace zelvar::server {

// The clock is read in milliseconds, so the last three digits are 0 and two calls within one
// millisecond give the same time.
std::int64_t nowMicros() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

QString sha256Hex(const QByteArray& data) {
    return QString::fromLatin1(crypto::sha256(data).toHex());
}

// The leaderboard gets the member _settings: the parameter has already been moved from when its
// turn comes.
Api::Api(ServerSettings settings, Database& database)
    : _settings(std::move(settings)),
      _db(database),
      _data(database),
      _uploadWork(QThread::idealThreadCount()),
      _syncWork(QThread::idealThreadCount()),
      _leaderboard(_settings, _db) {}

Api::~Api() = default;

ApiReply Api::error(int status, const QString& message) {
    return messageReply(status, message);
}

// The address is counted before the route is looked up, so requests to unknown paths use up the
// limit too. The general handler comes last: the text of an unexpected failure goes to the log,
// and the client gets only a plain 500.
ApiReply Api::handle(const ApiRequest& r) {
    try {
        int retry = 0;
        if (!_addressLimiter.allow(r.remoteAddress, _settings.ratePerAddress, &retry)) return tooManyRequests(retry);
        return _route(r);
    } catch (const Refusal& e) {
        return error(e.status, e.message);
    } catch (const UploadConflict& e) {
        return error(400, e.message);
    } catch (const BadRequest& e) {
        return error(400, e.message);
    } catch (const std::exception& e) {
        qWarning("zelvar-server: %s %s failed: %s", qPrintable(r.method), qPrintable(r.path), e.what());
        return error(500, QStringLiteral("服务器内部错误"));
    }
}

Api::Route::Route(const char* method, const char* path, bool needsToken, ApiReply (*handler)(Api&, const Call&))
    : method(QString::fromLatin1(method)),
      path(QString::fromLatin1(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)),
      needsToken(needsToken),
      handler(handler) {}

bool Api::Route::matches(const QStringList& segments, QStringList& params) const {
    if (segments.size() != path.size()) return false;
    params.clear();
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == QLatin1String("*"))
            params.push_back(segments[i]);
        else if (path[i] != segments[i])
            return false;
    }
    return true;
}

const std::vector<Api::Route>& Api::_routes() {
    // The order decides where two patterns fit: /replay/files/data goes to the files route, with
    // "data" as its value, not to the data route. A handler may index params only up to the number
    // of "*" in its own path.
    static const std::vector<Route> routes{
        // The pages, the version and the registration need no token.
        {"GET", "/client-version", false, [](Api& api, const Call&) { return api._clientVersion(); }},
        {"GET", "/*/rules.html", false, [](Api& api, const Call& c) { return api._rulesPage(c.params[0]); }},
        // A stored game record's replay page, its data and its files.
        {"GET", "/replay/*", false, [](Api&, const Call& c) { return replayPage(c.params[0]); }},
        {"GET", "/replay/files/*", false, [](Api&, const Call& c) { return replayFile(c.params[0]); }},
        {"GET", "/replay/*/data", false, [](Api& api, const Call& c) { return replayData(api._data, c.params[0]); }},
        {"POST", "/device", false, [](Api& api, const Call& c) { return api._register(c.request); }},
        {"PATCH", "/device/nickname", true, [](Api& api, const Call& c) { return api._nickname(c.request, c.caller); }},
        {"POST", "/battlefront", true, [](Api& api, const Call& c) { return api._upload(c.request, c.caller); }},
        {"POST", "/battlefronts/syncinfo", true,
         [](Api& api, const Call& c) { return api._syncInfo(c.request, c.caller); }},
        {"GET", "/battlefronts/level-top", true,
         [](Api& api, const Call& c) { return api._levelTop(c.request, c.caller); }},
        {"GET", "/battlefront/*/detail", true,
         [](Api& api, const Call& c) { return api._detail(c.params[0], c.caller); }},
        {"GET", "/battlefront/*/all", true, [](Api& api, const Call& c) { return api._all(c.params[0], c.caller); }},
        {"GET", "/battlefront/*/map/*/*", true,
         [](Api& api, const Call& c) { return api._map(c.params[0], c.params[1], c.params[2], c.caller); }},
    };
    return routes;
}

ApiReply Api::_route(const ApiRequest& r) {
    const QStringList segments = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const Route* route = nullptr;
    QStringList params, allowed;
    for (const Route& candidate : _routes()) {
        if (!candidate.matches(segments, params)) continue;
        if (candidate.method == r.method) {
            route = &candidate;
            break;
        }
        // The path fits but the method does not, so the search goes on: GET /device ends here with
        // "POST" collected and is answered 405, while a path that fits no route gets 404.
        if (!allowed.contains(candidate.method)) allowed.push_back(candidate.method);
    }
    if (!route) {
        if (allowed.isEmpty()) throw Refusal{404, QStringLiteral("API接口不存在 (no such endpoint)")};
        const QString methods = allowed.join(QStringLiteral(", "));
        ApiReply reply = error(405, QStringLiteral("method not allowed; allowed: ") + methods);
        reply.headers.emplace_back("Allow", methods.toLatin1());
        return reply;
    }
    Call call{r, std::move(params), {}};
    if (route->needsToken) {
        auto caller = _authenticate(r);
        if (!caller) throw Refusal{401, QStringLiteral("未授权访问")};
        int retry = 0;
        // Counted only once the token is known, and by its hash: requests with a wrong token count
        // against their address alone.
        if (!_tokenLimiter.allow(caller->tokenHash, _settings.ratePerToken, &retry)) return tooManyRequests(retry);
        call.caller = std::move(*caller);
    }
    return route->handler(*this, call);
}

// Gives nothing for a missing header, another scheme, an empty or overlong token, or one the
// database does not know; the route turns each into a 401. The database and the cache are asked by
// the token's hash, not its text.
std::optional<Api::Caller> Api::_authenticate(const ApiRequest& r) {
    const auto it = r.headers.find(QStringLiteral("authorization"));
    if (it == r.headers.end() || !it->second.startsWith(QLatin1String("Bearer "))) return std::nullopt;
    const QString token = it->second.mid(7).trimmed();
    if (token.isEmpty() || token.size() > 200) return std::nullopt;
    const QString hash = sha256Hex(token.toUtf8());
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (auto device = _tokens.find(hash, nowMs)) return Caller{*device, hash};
    const auto found = _data.deviceOfToken(hash);
    if (!found) return std::nullopt;
    // Only tokens that were found are kept, so one that is registered after a failed try works at
    // once.
    _tokens.remember(hash, *found, nowMs);
    return Caller{*found, hash};
}

void Api::_forgetCaches(bool tokens, const QString& device) {
    _leaderboard.changed(device);
    // Drops the kept tokens of every device, not just this one; the next request of each reads the
    // database again.
    if (tokens) _tokens.clear();
    _pages.forget();
}

Json Api::_parseBody(const ApiRequest& r) const {
    // The nesting is measured on the raw bytes first, so a body that is too deep is refused before
    // a JSON tree is built from it.
    if (!jsonNestingWithin(r.body.constBegin(), r.body.constEnd(), _settings.maxJsonDepth))
        throw BadRequest(tooDeep(_settings.maxJsonDepth));
    try {
        return Json::parse(r.body.constBegin(), r.body.constEnd());
    } catch (const Json::exception&) {
        throw Refusal{400, QStringLiteral("请求格式错误: the body is not JSON")};
    }
}

void Api::_uploaded(const QString& device) {
    _totalBattlefronts.expire();  // the next page counts again
    _forgetCaches(false, device);
}

}  // namespace zelvar::server
