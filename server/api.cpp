#include "api.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>

#include "core/records/map_data.h"
#include "core/util/app_version.h"
#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/date_time.h"
#include "core/util/uuid_generator.h"
#include "replay_view.h"

namespace zelvar::server {
namespace {

constexpr int kMaxNicknameLength = 30;
constexpr int kMaxSyncInfoUuids = 5000;

// A failure that ends a request with its status and message.
struct Refusal {
    int status;
    QString message;
};

std::int64_t nowMicros() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}
std::string isoUtc(std::int64_t us) {
    return DateTime::fromMicrosecondsSinceEpoch(us, true).toIso8601();
}

ApiReply json(int status, const Json& body) {
    ApiReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

ApiReply ok(const Json& data, const char* message = "ok") {
    Json body = Json::object();
    body["message"] = message;
    body["data"] = data;
    return json(200, body);
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

QString sha256Hex(const QByteArray& data) {
    return QString::fromLatin1(crypto::sha256(data).toHex());
}

bool isDeviceId(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z_-]{1,64}$"));
    return re.match(s).hasMatch();
}

int intParam(const ApiRequest& r, const char* name, int fallback, int min, int max) {
    const auto it = r.query.find(QString::fromLatin1(name));
    if (it == r.query.end()) return fallback;
    bool okNumber = false;
    const int v = it->second.toInt(&okNumber);
    if (!okNumber || v < min || v > max)
        throw Refusal{
            400, QStringLiteral("%1 must be a whole number from %2 to %3").arg(QLatin1String(name)).arg(min).arg(max)};
    return v;
}

// The language folders of the game's introduction pages: one per interface language.
const QSet<QString>& languageFolders() {
    static const QSet<QString> folders{"af", "ar", "ast",     "be", "bg", "br", "bs",    "ca", "co", "cs", "cy",
                                       "da", "de", "el",      "en", "eo", "es", "es_es", "et", "eu", "fa", "fi",
                                       "fr", "ga", "gd",      "gl", "hi", "hr", "hu",    "hy", "id", "is", "it",
                                       "iw", "ja", "ka",      "ko", "ku", "lb", "lt",    "lv", "mk", "mn", "ms",
                                       "nl", "nn", "no",      "pl", "ps", "pt", "pt_br", "ro", "ru", "sk", "sl",
                                       "sq", "sr", "sr_latn", "sv", "th", "tr", "tt",    "uk", "uz", "zh", "zh_hant"};
    return folders;
}

Json mapJson(const StoredMapRow& row, const QString& battlefrontUuid) {
    Json m = Json::object();
    m["uuid"] = utf8(row.uuid);
    m["bitmapBase64"] = utf8(row.bitmap);
    m["mineCount"] = row.mineCount;
    m["createdAt"] = utf8(row.createdAt);
    m["level"] = row.level;
    m["width"] = kBoardWidth;
    m["height"] = kBoardHeight;
    m["firstClickX"] = row.firstClickX;
    m["firstClickY"] = row.firstClickY;
    if (row.previousMapUuid) m["previousMapUuid"] = utf8(*row.previousMapUuid);
    m["completedAt"] = utf8(row.completedAt);
    m["locked"] = false;
    m["lastSyncAt"] = isoUtc(row.lastSyncAt);
    m["battlefrontUuid"] = utf8(battlefrontUuid);
    return m;
}

Json optionalText(const std::optional<QString>& text) {
    return text ? Json(utf8(*text)) : Json(nullptr);
}

// A battlefront's own fields as the game reads them.
Json battlefrontJson(const BattlefrontHead& b) {
    Json head = Json::object();
    head["uuid"] = utf8(b.uuid);
    head["name"] = utf8(b.name);
    if (b.description) head["description"] = utf8(*b.description);
    head["createdAt"] = utf8(b.createdAt);
    head["lastUpdated"] = utf8(b.lastUpdated);
    head["latestLevel"] = b.latestLevel;
    head["lastSyncAt"] = isoUtc(b.lastSyncAt);
    return head;
}

// A record's brief, as the detail and the full data show it.
Json recordBrief(const RecordRow& g, const Json& device) {
    Json j = Json::object();
    j["uuid"] = utf8(g.uuid);
    j["deviceBrief"] = device;
    j["durationSeconds"] = g.durationSeconds;
    j["totalActions"] = g.totalActions;
    j["miningMethod"] = g.miningMethod;
    j["startTime"] = utf8(g.startTime);
    j["endTime"] = utf8(g.endTime.value_or(QString()));
    return j;
}

}  // namespace

Api::Api(ServerSettings settings, Database& database)
    : _settings(std::move(settings)),
      _db(database),
      _data(database),
      _bodySeed(std::size_t(QRandomGenerator::system()->generate64())),
      _uploadWork(QThread::idealThreadCount()),
      _syncWork(QThread::idealThreadCount()),
      _leaderboard(_settings, _db) {}

Api::~Api() = default;

ApiReply Api::error(int status, const QString& message) {
    return messageReply(status, message);
}

Json Api::defaultClientVersion() {
    Json v = Json::object();
    // This server's own release: no client is told of a build older than the one it runs.
    v["latestVersion"] = utf8(appVersion());
    v["latestBuild"] = appBuildNumber();
    v["minVersion"] = utf8(appVersion());
    v["minBuild"] = appBuildNumber();
    v["downloadUrl"] = "https://zelvar.app/download";
    v["changelog"] = Json::object({{"en", "First release."}, {"zh", "首个版本。"}});
    return v;
}

ApiReply Api::handle(const ApiRequest& r) {
    try {
        int retry = 0;
        if (!_addressLimiter.allow(r.remoteAddress, _settings.ratePerAddress, &retry)) {
            ApiReply reply = error(429, QStringLiteral("请求过于频繁，请稍后重试 (too many requests)"));
            reply.headers.emplace_back("Retry-After", QByteArray::number(retry));
            return reply;
        }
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
        if (!_tokenLimiter.allow(caller->tokenHash, _settings.ratePerToken, &retry)) {
            ApiReply reply = error(429, QStringLiteral("请求过于频繁，请稍后重试 (too many requests)"));
            reply.headers.emplace_back("Retry-After", QByteArray::number(retry));
            return reply;
        }
        call.caller = std::move(*caller);
    }
    return route->handler(*this, call);
}

std::optional<Api::Caller> Api::_authenticate(const ApiRequest& r) {
    const auto it = r.headers.find(QStringLiteral("authorization"));
    if (it == r.headers.end() || !it->second.startsWith(QLatin1String("Bearer "))) return std::nullopt;
    const QString token = it->second.mid(7).trimmed();
    if (token.isEmpty() || token.size() > 200) return std::nullopt;
    const QString hash = sha256Hex(token.toUtf8());
    // Known tokens are kept for a minute; a registration (which may forget old tokens) empties
    // this process's cache.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard guard(_cacheLock);
        const auto cached = _tokens.constFind(hash);
        if (cached != _tokens.constEnd() && nowMs - cached->second < 60000) return Caller{cached->first, hash};
    }
    const auto found = _data.deviceOfToken(hash);
    if (!found) return std::nullopt;
    const QString device = *found;
    std::lock_guard guard(_cacheLock);
    if (_tokens.size() > 100000) _tokens.clear();
    _tokens.insert(hash, {device, nowMs});
    return Caller{device, hash};
}

void Api::_forgetCaches(bool tokens, const QString& device) {
    _leaderboard.changed(device);
    std::lock_guard guard(_cacheLock);
    if (tokens) _tokens.clear();
    _pages.clear();
}

Json Api::_parseBody(const ApiRequest& r) const {
    if (!jsonNestingWithin(r.body.constBegin(), r.body.constEnd(), _settings.maxJsonDepth))
        throw BadRequest(tooDeep(_settings.maxJsonDepth));
    try {
        return Json::parse(r.body.constBegin(), r.body.constEnd());
    } catch (const Json::exception&) {
        throw Refusal{400, QStringLiteral("请求格式错误: the body is not JSON")};
    }
}

ApiReply Api::_register(const ApiRequest& r) {
    const Json body = _parseBody(r);
    if (!body.is_object()) throw Refusal{400, QStringLiteral("请求格式错误: the device description is not an object")};
    auto text = [&](const char* key, int max, const char* fallback) -> QString {
        const auto it = body.find(key);
        if (it == body.end() || it->is_null()) return QString::fromLatin1(fallback);
        if (!it->is_string() || QString::fromStdString(it->get<std::string>()).size() > max)
            throw Refusal{400, QStringLiteral("请求格式错误: \"%1\" is not a short text").arg(QLatin1String(key))};
        return QString::fromStdString(it->get<std::string>());
    };
    const QString platform = text("platform", 32, "unknown");
    const QString locale = text("locale", 35, "en_US");
    QString deviceUuid = text("deviceUuid", 64, "");
    if (!deviceUuid.isEmpty() && !isDeviceId(deviceUuid))
        throw Refusal{400, QStringLiteral("请求格式错误: \"deviceUuid\" is not an identifier")};
    // A description without an identity (the game could not collect one) becomes a new device.
    if (deviceUuid.isEmpty()) deviceUuid = UuidGenerator::generateV4();
    // Only the application's version is kept of the description; the rest stays with the player.
    Json info = Json::object();
    const auto app = body.find("appInfo");
    if (app != body.end() && app->is_object())
        for (const char* key : {"version", "build"})
            if (app->contains(key) && (*app)[key].is_string() && (*app)[key].get<std::string>().size() <= 64)
                info[key] = (*app)[key];

    const QString token = base64::encodeUrl(crypto::randomBytes(32)).remove(QLatin1Char('='));
    const QString hash = sha256Hex(token.toUtf8());
    const std::int64_t now = nowMicros();
    // Tokens are kept newest first, so their time has the clock's finest steps: two
    // registrations within one millisecond keep their order.
    const auto tokenAt =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto registered = _data.registerDevice(deviceUuid, platform, locale, QString::fromStdString(info.dump()), now,
                                                 tokenAt, hash, _settings.tokensPerDevice);
    _forgetCaches(true, deviceUuid);
    Json reply = Json::object();
    reply["message"] = "设备注册成功";
    reply["deviceUuid"] = utf8(deviceUuid);
    reply["nickname"] = optionalText(registered.nickname);
    reply["count"] = registered.count;
    reply["lastSeenAt"] = isoUtc(now);
    ApiReply out = json(200, reply);
    out.headers.emplace_back("Authorization", "Bearer " + token.toLatin1());
    return out;
}

ApiReply Api::_nickname(const ApiRequest& r, const Caller& c) {
    const Json body = _parseBody(r);
    const auto it = body.is_object() ? body.find("nickname") : body.end();
    if (!body.is_object() || it == body.end() || !it->is_string())
        throw Refusal{400, QStringLiteral("请求格式错误: \"nickname\" is missing or not a text")};
    const QString nickname = QString::fromStdString(it->get<std::string>()).trimmed();
    if (nickname.isEmpty() || nickname.size() > kMaxNicknameLength)
        throw Refusal{400, QStringLiteral("请求格式错误: a nickname has 1 to %1 characters").arg(kMaxNicknameLength)};
    _data.setNickname(c.deviceUuid, nickname);
    _forgetCaches(false, c.deviceUuid);
    return ok(Json::object({{"nickname", utf8(nickname)}}), "昵称更新成功");
}

ApiReply Api::_upload(const ApiRequest& r, const Caller& c) {
    const std::size_t bodyKey = _bodyKey(r.body);
    if (auto reply = _sentAgain(r.body, bodyKey, c)) return *reply;
    UploadLimits limits;
    limits.maxDepth = _settings.maxJsonDepth;
    const CheckedUpload checked = checkUpload(readUploadBody(r.body, limits, _uploadWork), _data, _uploadWork, _checks);
    const Upload& u = checked.upload;
    const auto turn = _battlefrontTurns.enter(u.battlefront.uuid);
    auto accepted = std::make_shared<AcceptedUpload>();
    accepted->mark = writeUpload(checked, _data, c.deviceUuid, _checks);
    _uploaded(c.deviceUuid);

    accepted->body = r.body;
    accepted->battlefront = u.battlefront.uuid;
    Json data = Json::object();
    data["battlefrontUuid"] = utf8(u.battlefront.uuid);
    Json maps = Json::array(), records = Json::array();
    for (const UploadMap& m : u.maps) {
        maps.push_back(utf8(m.uuid));
        accepted->maps.push_back(m.uuid);
    }
    for (const UploadRecord& g : u.records) records.push_back(utf8(g.uuid));
    data["mapUuids"] = maps;
    data["recordUuids"] = records;
    accepted->reply = ok(data, "上传成功");
    _rememberUpload(bodyKey, accepted);
    return accepted->reply;
}

std::optional<ApiReply> Api::_sentAgain(const QByteArray& body, std::size_t key, const Caller& c) {
    // A body this process stored before: when its battlefront still holds what it wrote (no other
    // upload of it since, here or in another process), it would be read, checked and stored to
    // the same rows and answered alike; only the sync times move.
    const auto known = _acceptedUpload(body, key);
    if (!known) return std::nullopt;
    const auto pass = _syncWork.enter();
    const auto turn = _battlefrontTurns.enter(known->battlefront);
    if (!_data.touchUnchanged(known->battlefront, c.deviceUuid, known->mark, known->maps, nowMicros()))
        return std::nullopt;
    _uploadsKnown.fetch_add(1, std::memory_order_relaxed);
    _uploaded(c.deviceUuid);
    return known->reply;
}

void Api::_uploaded(const QString& device) {
    {
        std::lock_guard guard(_totalLock);
        _totalAtMs = 0;  // the next page counts again
    }
    _forgetCaches(false, device);
}

std::size_t Api::_bodyKey(const QByteArray& body) const {
    return qHashBits(body.constData(), std::size_t(body.size()), _bodySeed);
}

std::shared_ptr<const Api::AcceptedUpload> Api::_acceptedUpload(const QByteArray& body, std::size_t key) {
    std::shared_ptr<const AcceptedUpload> found;
    {
        std::lock_guard guard(_acceptedLock);
        found = _accepted.value(key);
    }
    // Two bodies of one hash are told apart by their bytes.
    return found && found->body == body ? found : nullptr;
}

void Api::_rememberUpload(std::size_t key, std::shared_ptr<const AcceptedUpload> upload) {
    // At most this many, and about this many bytes, the oldest forgotten first.
    constexpr qsizetype kMostUploads = 4096, kMostBytes = 64 << 20;
    const auto bytes = [](const AcceptedUpload& u) {
        return u.body.size() + u.reply.body.size() + u.maps.size() * 100 + 200;
    };
    std::lock_guard guard(_acceptedLock);
    if (const auto old = _accepted.find(key); old != _accepted.end()) {
        _acceptedBytes -= bytes(**old);
        *old = upload;
    } else {
        _accepted.insert(key, upload);
        _acceptedOrder.push_back(key);
    }
    _acceptedBytes += bytes(*upload);
    while (_accepted.size() > 1 && (_accepted.size() > kMostUploads || _acceptedBytes > kMostBytes)) {
        const auto oldest = _accepted.find(_acceptedOrder.front());
        _acceptedBytes -= bytes(**oldest);
        _accepted.erase(oldest);
        _acceptedOrder.pop_front();
    }
}

ApiReply Api::_syncInfo(const ApiRequest& r, const Caller&) {
    const Json body = _parseBody(r);
    const auto it = body.is_object() ? body.find("battlefrontUuids") : body.end();
    if (!body.is_object() || it == body.end() || !it->is_array())
        throw Refusal{400, QStringLiteral("请求格式错误: \"battlefrontUuids\" is missing or not an array")};
    if (it->size() > std::size_t(kMaxSyncInfoUuids))
        throw Refusal{400, QStringLiteral("请求格式错误: more than %1 identifiers").arg(kMaxSyncInfoUuids)};
    Json items = Json::array();
    for (const Json& e : *it) {
        if (!e.is_string()) throw Refusal{400, QStringLiteral("请求格式错误: an identifier is not a text")};
        const QString uuid = QString::fromStdString(e.get<std::string>());
        if (!isEntityUuid(uuid)) continue;
        const auto b = _data.battlefront(uuid);
        if (!b) continue;
        Json item = Json::object();
        item["uuid"] = utf8(b->uuid);
        item["name"] = utf8(b->name);
        if (b->description) item["description"] = utf8(*b->description);
        item["latestLevel"] = b->latestLevel;
        item["lastSyncAt"] = isoUtc(b->lastSyncAt);
        items.push_back(item);
    }
    return ok(Json::object({{"items", items}}));
}

long long Api::_totalBattlefronts() {
    // Counted at most once a second, by one request; the others meanwhile take the last count.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard guard(_totalLock);
        if (_total >= 0 && (nowMs - _totalAtMs < 1000 || _countingTotal)) return _total;
        _countingTotal = true;
    }
    long long total = 0;
    try {
        total = _data.countBattlefronts();
    } catch (...) {
        std::lock_guard guard(_totalLock);
        _countingTotal = false;
        throw;
    }
    std::lock_guard guard(_totalLock);
    _total = total;
    _totalAtMs = nowMs;
    _countingTotal = false;
    return total;
}

ApiReply Api::_levelTop(const ApiRequest& r, const Caller& c) {
    const int page = intParam(r, "page", 1, 1, 1000000);
    const int limit = intParam(r, "limit", 10, 1, 100);
    const long long first = qlonglong(page - 1) * limit;
    std::string body = R"({"message":"ok","data":{"items":[)";
    auto append = [&](std::size_t i, const std::string& before, const std::string& after, const QString& owner) {
        if (i) body += ',';
        body += before;
        body += owner == c.deviceUuid ? "true" : "false";
        body += after;
    };
    long long total = -1;

    // The pages within the first ranks come from the snapshot.
    std::shared_ptr<const LeaderboardSnapshot::Snapshot> ranking;
    if (_settings.leaderboardRanks > 0 && first + limit <= _settings.leaderboardRanks)
        ranking = _leaderboard.current(c.deviceUuid);
    if (ranking && (ranking->complete || first + limit <= qlonglong(ranking->rows.size()))) {
        const std::size_t from = std::min<std::size_t>(first, ranking->rows.size());
        const std::size_t to = std::min<std::size_t>(from + limit, ranking->rows.size());
        body.reserve(body.size() + (to - from) * 400 + 100);
        for (std::size_t i = from; i < to; ++i) {
            const auto& row = ranking->rows[i].text();
            append(i - from, row.before, row.after, row.row.owner);
        }
        total = ranking->total;
    } else {
        // Later pages: read at most once a second (sooner after a change of this process), by one
        // request while the others take the page as last read, kept as reply text.
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        std::shared_ptr<const CachedPage> rows;
        {
            std::lock_guard guard(_cacheLock);
            PageSlot& slot = _pages[{page, limit}];
            if (slot.page && (nowMs - slot.page->atMs < 1000 || slot.reading))
                rows = slot.page;
            else
                slot.reading = true;
        }
        if (!rows) {
            auto fresh = std::make_shared<CachedPage>();
            fresh->atMs = nowMs;
            try {
                for (const LeaderboardRow& row : _data.leaderboardPage(first, limit)) {
                    CachedPage::Row& text = fresh->rows.emplace_back();
                    row.makeText(text.before, text.after);
                    text.owner = row.owner;
                }
            } catch (...) {
                std::lock_guard guard(_cacheLock);
                _pages[{page, limit}].reading = false;
                throw;
            }
            std::lock_guard guard(_cacheLock);
            if (_pages.size() > 10000) _pages.clear();
            _pages[{page, limit}] = PageSlot{fresh, false};
            rows = std::move(fresh);
        }
        body.reserve(body.size() + rows->rows.size() * 400 + 100);
        for (std::size_t i = 0; i < rows->rows.size(); ++i)
            append(i, rows->rows[i].before, rows->rows[i].after, rows->rows[i].owner);
        total = _totalBattlefronts();
    }
    // The same text as the envelope of ok() around {"items", "total", "page", "limit", "totalPages"}.
    body += R"(],"total":)" + std::to_string(total) + R"(,"page":)" + std::to_string(page) + R"(,"limit":)" +
            std::to_string(limit) + R"(,"totalPages":)" + std::to_string((total + limit - 1) / limit) + "}}";
    ApiReply reply;
    reply.body = QByteArray::fromStdString(body);
    return reply;
}

Json Api::_deviceBrief(const QString& owner, const Caller& c) {
    const DeviceBrief brief = _data.deviceBrief(owner);
    Json device = Json::object();
    device["isMe"] = owner == c.deviceUuid;
    device["platform"] = utf8(brief.platform);
    device["locale"] = utf8(brief.locale);
    if (brief.nickname) device["nickname"] = utf8(*brief.nickname);
    return device;
}

std::optional<BattlefrontHead> Api::_battlefront(const QString& uuid) {
    if (!isEntityUuid(uuid)) return std::nullopt;
    return _data.battlefront(uuid);
}

static Refusal battlefrontNotFound(const QString& uuid) {
    return Refusal{
        404, QStringLiteral("战线数据不存在: ") + (isEntityUuid(uuid) ? uuid : QStringLiteral("(invalid identifier)"))};
}

ApiReply Api::_detail(const QString& uuid, const Caller& c) {
    const auto head = _battlefront(uuid);
    if (!head) throw battlefrontNotFound(uuid);
    const Json device = _deviceBrief(head->owner, c);
    Json data = battlefrontJson(*head);
    data["deviceBrief"] = device;
    std::vector<Json> mapList;
    for (const MapBriefRow& row : _data.mapBriefs(uuid)) {
        Json m = Json::object();
        m["uuid"] = utf8(row.uuid);
        m["level"] = row.level;
        m["mineCount"] = row.mineCount;
        m["width"] = kBoardWidth;
        m["height"] = kBoardHeight;
        m["completedAt"] = utf8(row.completedAt);
        m["gameRecordBriefs"] = Json::array();
        mapList.push_back(m);
    }
    std::map<QString, Json*> byMap;
    for (Json& m : mapList) byMap[QString::fromStdString(m["uuid"].get<std::string>())] = &m;
    for (const RecordRow& g : _data.records(uuid, false)) {
        const auto it = byMap.find(g.mapUuid);
        if (it == byMap.end() || !g.endTime) continue;
        (*it->second)["gameRecordBriefs"].push_back(recordBrief(g, device));
    }
    Json briefs = Json::object();
    for (const Json& m : mapList) {
        const std::string level = std::to_string(m["level"].get<int>());
        if (!briefs.contains(level)) briefs[level] = Json::array();
        briefs[level].push_back(m);
    }
    data["mapBriefs"] = briefs;
    return ok(data);
}

ApiReply Api::_all(const QString& uuid, const Caller& c) {
    const auto head = _battlefront(uuid);
    if (!head) throw battlefrontNotFound(uuid);
    const Json device = _deviceBrief(head->owner, c);
    Json data = battlefrontJson(*head);
    data["deviceBrief"] = device;
    Json records = Json::array();
    for (const RecordRow& g : _data.records(uuid, true)) {
        if (!g.endTime) continue;
        Json j = recordBrief(g, device);
        j["mapUuid"] = utf8(g.mapUuid);
        j["actions"] = Json::parse(g.actions.toStdString());
        records.push_back(std::move(j));
    }
    data["gameRecords"] = records;
    Json maps = Json::array();
    for (const StoredMapRow& m : _data.maps(uuid)) maps.push_back(mapJson(m, uuid));
    data["maps"] = maps;
    return ok(data);
}

ApiReply Api::_map(const QString& uuid, const QString& levelText, const QString& indexText, const Caller&) {
    bool levelOk = false, indexOk = false;
    const int level = levelText.toInt(&levelOk);
    const int index = indexText.toInt(&indexOk);
    if (!levelOk || !indexOk || index < 0 || !isEntityUuid(uuid))
        throw Refusal{400, QStringLiteral("请求格式错误: expected /battlefront/UUID/map/LEVEL/INDEX")};
    // INDEX counts the level's maps in the order they were completed; the game asks for 0.
    const auto map = _data.map(uuid, level, index);
    if (!map)
        throw Refusal{404, QStringLiteral("云端没有该关次地图数据: 战线 %1 等级 %2 没有地图数据").arg(uuid).arg(level)};
    return ok(mapJson(*map, uuid));
}

ApiReply Api::_clientVersion() {
    QFile f(_settings.clientVersionPath());
    if (!f.open(QIODevice::ReadOnly))
        throw Refusal{404, QStringLiteral("版本数据不存在 (no client version is published)")};
    const QByteArray text = f.read(1 << 20);
    Json v;
    try {
        v = Json::parse(text.constBegin(), text.constEnd());
    } catch (const Json::exception&) {
        v = nullptr;
    }
    if (!v.is_object() || !v.contains("latestVersion") || !v.contains("latestBuild") || !v.contains("downloadUrl")) {
        qWarning("zelvar-server: %s is not a client-version file", qPrintable(f.fileName()));
        throw Refusal{500, QStringLiteral("服务器内部错误")};
    }
    return ok(v);
}

ApiReply Api::_rulesPage(const QString& language) {
    const QString folder = language.toLower();
    if (!languageFolders().contains(folder)) throw Refusal{404, QStringLiteral("页面不存在 (no such page)")};
    QFile page(QStringLiteral(":/site/%1/rules.html").arg(folder));
    if (!page.exists()) page.setFileName(QStringLiteral(":/site/en/rules.html"));
    if (!page.open(QIODevice::ReadOnly)) throw Refusal{404, QStringLiteral("页面不存在 (no such page)")};
    ApiReply reply;
    reply.body = page.readAll();
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

}  // namespace zelvar::server
