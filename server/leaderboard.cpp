#include "leaderboard.h"

#include <sys/resource.h>
#include <unistd.h>

#include "api_json.h"
#include "core/records/json.h"
#include "core/util/date_time.h"

namespace zelvar::server {
namespace {

// Without a change of this process, the snapshot is read again every this many refresh
// intervals while pages are asked for.
constexpr int kIdlePeriods = 5;

}  // namespace

LeaderboardSnapshot::LeaderboardSnapshot(const ServerSettings& settings, Database& database)
    : _ranks(settings.leaderboardRanks), _interval(settings.leaderboardRefreshMs), _db(database), _data(database) {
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

void LeaderboardRow::makeText(std::string& before, std::string& after) const {
    Json item = Json::object();
    item["uuid"] = toUtf8(uuid);
    item["name"] = toUtf8(name);
    if (hasDescription) item["description"] = toUtf8(description);
    item["miningMethod"] = miningMethod;
    item["latestLevel"] = latestLevel;
    item["createdAt"] = toUtf8(createdAt);
    item["lastUpdated"] = toUtf8(lastUpdated);
    item["lastSyncAt"] = isoUtc(lastSyncAt);
    Json device = Json::object();
    device["isMe"] = false;
    device["platform"] = toUtf8(platform);
    device["locale"] = toUtf8(locale);
    if (hasNickname) device["nickname"] = toUtf8(nickname);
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
    auto snapshot = std::make_shared<Snapshot>();
    for (LeaderboardRow& row : _data.leaderboardTop(_ranks, snapshot->total))
        snapshot->rows.emplace_back().row = std::move(row);
    snapshot->complete = snapshot->rows.size() < std::size_t(_ranks);
    return snapshot;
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
            // snapshot is kept, as of now, also when requests wait for it because it was left
            // unasked for long, so that they wait for a check rather than a whole read each.
            const QString mark = _data.changeMark();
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
