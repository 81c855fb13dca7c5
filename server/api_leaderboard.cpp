// GET /battlefronts/level-top?page=P&limit=L: a page of the leaderboard.
#include <QDateTime>

#include "api.h"
#include "api_common.h"
#include "api_json.h"

namespace zelvar::server {
namespace {

// How long a page past the first ranks, and the number of battlefronts, are served as last read.
constexpr long long kFreshMs = 1000;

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

}  // namespace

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
        const auto rows = _pages.get({page, limit}, nowMs, kFreshMs, [&] {
            auto fresh = std::make_shared<PageRows>();
            for (const LeaderboardRow& row : _data.leaderboardPage(first, limit)) {
                PageRows::Row& text = fresh->rows.emplace_back();
                row.makeText(text.before, text.after);
                text.owner = row.owner;
            }
            return std::shared_ptr<const PageRows>(std::move(fresh));
        });
        body.reserve(body.size() + rows->rows.size() * 400 + 100);
        for (std::size_t i = 0; i < rows->rows.size(); ++i)
            append(i, rows->rows[i].before, rows->rows[i].after, rows->rows[i].owner);
        total = _totalBattlefronts.get(0, nowMs, kFreshMs, [this] { return _data.countBattlefronts(); });
    }
    // The same text as the envelope of okReply() around {"items", "total", "page", "limit", "totalPages"}.
    body += R"(],"total":)" + std::to_string(total) + R"(,"page":)" + std::to_string(page) + R"(,"limit":)" +
            std::to_string(limit) + R"(,"totalPages":)" + std::to_string((total + limit - 1) / limit) + "}}";
    ApiReply reply;
    reply.body = QByteArray::fromStdString(body);
    return reply;
}

}  // namespace zelvar::server
