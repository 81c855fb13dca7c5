#include "leaderboard.h"

#include <QSqlQuery>
#include <sys/resource.h>
#include <unistd.h>

#include "core/records/json.h"
#include "core/util/date_time.h"

namespace zelvar::server {
namespace {

// Without a change of this process, the snapshot is read again every this many refresh
// intervals while pages are asked for.
constexpr int kIdlePeriods = 5;

std::string utf8(const QString& s) {
    return s.toStdString();
}
std::string isoUtc(std::int64_t us) {
    return DateTime::fromMicrosecondsSinceEpoch(us, true).toIso8601();
}

}  // namespace

LeaderboardSnapshot::LeaderboardSnapshot(const ServerSettings& settings, Database& database)
    : _ranks(settings.leaderboardRanks), _interval(settings.leaderboardRefreshMs), _db(database) {
    if (_ranks > 0) _reader = std::thread([this] { _loop(); });
}

LeaderboardSnapshot::~LeaderboardSnapshot() {
    {
        std::lock_guard guard(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    _readDone.notify_all();
    if (_reader.joinable()) _reader.join();
}

void LeaderboardSnapshot::changed(const QString& device) {
    const unsigned long long change = _changes.fetch_add(1) + 1;
    {
        std::lock_guard guard(_ownChangesLock);
        _ownChanges[device] = change;
    }
    _wake.notify_all();
}

const LeaderboardSnapshot::Snapshot::Row& LeaderboardSnapshot::Snapshot::Row::text() const {
    std::call_once(made, [this] { row.makeText(before, after); });
    return *this;
}

LeaderboardRow LeaderboardRow::read(const Rows& q) {
    LeaderboardRow row;
    auto& [uuid, name, description, createdAt, lastUpdated, owner, platform, locale, nickname, hasDescription,
           hasNickname, miningMethod, latestLevel, lastSyncAt] = row;
    uuid = q.value(0).toString();
    name = q.value(1).toString();
    hasDescription = !q.value(2).isNull();
    if (hasDescription) description = q.value(2).toString();
    miningMethod = q.value(3).toInt();
    latestLevel = q.value(4).toInt();
    createdAt = q.value(5).toString();
    lastUpdated = q.value(6).toString();
    lastSyncAt = q.value(7).toLongLong();
    owner = q.value(8).toString();
    platform = q.value(9).toString();
    locale = q.value(10).toString();
    hasNickname = !q.value(11).isNull();
    if (hasNickname) nickname = q.value(11).toString();
    return row;
}

void LeaderboardRow::makeText(std::string& before, std::string& after) const {
    Json item = Json::object();
    item["uuid"] = utf8(uuid);
    item["name"] = utf8(name);
    if (hasDescription) item["description"] = utf8(description);
    item["miningMethod"] = miningMethod;
    item["latestLevel"] = latestLevel;
    item["createdAt"] = utf8(createdAt);
    item["lastUpdated"] = utf8(lastUpdated);
    item["lastSyncAt"] = isoUtc(lastSyncAt);
    Json device = Json::object();
    device["isMe"] = false;
    device["platform"] = utf8(platform);
    device["locale"] = utf8(locale);
    if (hasNickname) device["nickname"] = utf8(nickname);
    item["deviceBrief"] = device;
    // Inside a JSON text a key's quotes are never escaped, and a string's always are: the marker
    // is found only where the key is.
    const std::string text = item.dump();
    static const std::string marker = "\"deviceBrief\":{\"isMe\":";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) throw DatabaseError("leaderboard row without its device");
    const std::size_t cut = at + marker.size();
    before = text.substr(0, cut);
    after = text.substr(cut + 5);
}

std::shared_ptr<LeaderboardSnapshot::Snapshot> LeaderboardSnapshot::_read() {
    auto ranking = std::make_shared<Snapshot>();
    // One statement: the first ranks in the order of the ranking index, each with its device, and
    // the count of the whole leaderboard (evaluated once). Walking the index and looking up each
    // device is 40 to 70 ms on PostgreSQL for 10,000 of 100,000 ranks; joining the identifiers of
    // the ranks back to their table made it scan the whole table (170 ms).
    Rows q = _db.run(
        QStringLiteral("SELECT b.uuid, b.name, b.description, b.mining_method, b.latest_level, b.created_at, "
                       "b.last_updated, b.last_sync_at, b.device_uuid, d.platform, d.locale, d.nickname, "
                       "(SELECT COUNT(*) FROM battlefronts) "
                       "FROM battlefronts b JOIN devices d ON d.uuid = b.device_uuid "
                       "ORDER BY b.latest_level DESC, b.last_sync_at, b.uuid LIMIT ?"),
        {_ranks});
    while (q.next()) {
        ranking->rows.emplace_back().row = LeaderboardRow::read(q);
        ranking->total = q.value(12).toLongLong();
    }
    ranking->complete = ranking->rows.size() < std::size_t(_ranks);
    if (ranking->rows.empty()) {
        // No rank read, so no count came with them: the leaderboard is empty, or its rows lack
        // their devices.
        QSqlQuery count = _db.exec(QStringLiteral("SELECT COUNT(*) FROM battlefronts"));
        ranking->total = count.next() ? count.value(0).toLongLong() : 0;
    }
    return ranking;
}

QString LeaderboardSnapshot::_changeMark() {
    // SQLite: a connection's data version changes with every commit of another connection.
    // PostgreSQL: a snapshot names the next transaction identifier and those still running, so
    // it changes when a transaction that writes begins and again when it ends.
    QSqlQuery q = _db.exec(_db.isPostgres() ? QStringLiteral("SELECT pg_current_snapshot()::text")
                                            : QStringLiteral("PRAGMA data_version"));
    return q.next() ? q.value(0).toString() : QString();
}

void LeaderboardSnapshot::_loop() {
    using namespace std::chrono;
    const milliseconds interval = _interval;
    // Below the request threads: a read of the snapshot may take its time.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
    std::unique_lock lock(_lock);
    while (!_stopping) {
        const auto now = steady_clock::now();
        const auto current = _snapshot.load();
        // While pages are asked for, read again at most once an interval after a change of this
        // process, and every few intervals otherwise (for the changes of other servers on the
        // same database); at once for a request that waits. Nothing while no page is asked for.
        const bool changed = current && current->changes < _changes.load();
        const bool wanted = _used.load();
        const milliseconds period = changed ? interval : kIdlePeriods * interval;
        const bool due = _refreshNow || (interval.count() > 0 && wanted && now >= _lastReadAt + period);
        if (!due) {
            // A request that finds the snapshot in use sets _used without waking this
            // thread: it is looked at again within an interval.
            const milliseconds nap = interval.count() > 0 ? interval : milliseconds(1000);
            _wake.wait_until(lock, wanted ? std::min(_lastReadAt + period, now + nap) : now + nap);
            continue;
        }
        _refreshNow = false;
        _used.store(false);
        const unsigned long long serial = ++_readsStarted;
        const unsigned long long changes = _changes.load();
        _lastReadAt = now;
        lock.unlock();
        try {
            // A read when nothing was written since the last one would bring the same rows: the
            // snapshot is kept, as of now. So is one that requests wait for because it was left
            // unasked for long: after a quiet spell, the first requests waited for whole reads
            // (about 0.1 s each for 10,000 ranks), one after another.
            const QString mark = _changeMark();
            if (current && !changed && !mark.isEmpty() && mark == _markAtLastRead) {
                current->serial.store(serial);
                current->readAt.store(now);
            } else {
                auto fresh = _read();
                _markAtLastRead = mark;
                _reads.fetch_add(1, std::memory_order_relaxed);
                fresh->serial = serial;
                fresh->changes = changes;
                fresh->readAt.store(now);
                _snapshot.store(std::move(fresh));
                std::lock_guard guard(_ownChangesLock);
                _ownChanges.removeIf(
                    [changes](QHash<QString, unsigned long long>::iterator entry) { return entry.value() <= changes; });
            }
        } catch (const std::exception& e) {
            qWarning("zelvar-server: reading the leaderboard failed: %s", e.what());
        }
        lock.lock();
        _readsDone = serial;
        _readDone.notify_all();
    }
    lock.unlock();
    _db.closeThreadConnection();
}

std::shared_ptr<const LeaderboardSnapshot::Snapshot> LeaderboardSnapshot::current(const QString& caller) {
    using namespace std::chrono;
    const milliseconds interval = _interval;
    // A snapshot left unasked for long (no page was asked for, so nothing looked for other
    // servers' changes) is checked again before it serves.
    const milliseconds staleAfter = std::max(milliseconds(1000), 2 * kIdlePeriods * interval);
    std::shared_ptr<const Snapshot> ranking = _snapshot.load();
    // A caller sees its own changes (uploads, nickname) at once; those of others within the
    // interval, or at once when it is 0.
    auto seesChanges = [&] {
        if (ranking->changes >= _changes.load()) return true;
        if (interval.count() == 0) return false;
        std::lock_guard guard(_ownChangesLock);
        const auto own = _ownChanges.constFind(caller);
        return own == _ownChanges.cend() || *own <= ranking->changes;
    };
    if (ranking && steady_clock::now() - ranking->readAt.load() < staleAfter && seesChanges()) {
        if (!_used.load(std::memory_order_relaxed)) _used.store(true, std::memory_order_relaxed);
        return ranking;
    }
    std::unique_lock lock(_lock);
    const unsigned long long need = _readsStarted + 1;  // a read that begins after this request came
    _refreshNow = true;
    _wake.notify_all();
    _readDone.wait(lock, [&] { return _readsDone >= need || _stopping; });
    ranking = _snapshot.load();
    if (!ranking || ranking->serial < need) return nullptr;  // that read failed
    return ranking;
}


}  // namespace zelvar::server
