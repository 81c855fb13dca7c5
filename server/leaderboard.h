#pragma once
// The first ranks of the leaderboard as one snapshot in memory, read by a thread of its own and
// swapped in whole; a page request only copies rows' text out of it. A row's text is made on the
// first request that shows it, cut where the caller's own "isMe" goes.
#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "data_access.h"
#include "database.h"
#include "server_settings.h"

namespace zelvar::server {

class LeaderboardSnapshot {
public:
    struct Snapshot {
        struct Row {
            LeaderboardRow row;
            mutable std::once_flag made;
            mutable std::string before, after;
            // The text, made on first use.
            const Row& text() const;
        };
        std::deque<Row> rows;  // a deque: rows never move, so their once_flags stay put
        long long total = 0;
        bool complete = false;           // every battlefront is in rows
        unsigned long long changes = 0;  // this process's changes before the read that made it began
        // The last read that made it or found it to be what the database still holds, and when.
        mutable std::atomic<unsigned long long> serial{0};
        mutable std::atomic<std::chrono::steady_clock::time_point> readAt{};
    };

    // Reads nothing until a page is asked for; with settings.leaderboardRanks 0 it never reads.
    LeaderboardSnapshot(const ServerSettings& settings, Database& database);
    ~LeaderboardSnapshot();
    LeaderboardSnapshot(const LeaderboardSnapshot&) = delete;
    LeaderboardSnapshot& operator=(const LeaderboardSnapshot&) = delete;

    // A change of this process by `device` (an upload, a nickname, a registration): its next
    // page waits for a snapshot that holds it.
    void changed(const QString& device);

    // The snapshot to serve a page to `caller`, holding the caller's own changes; nullptr when
    // the read it waited for failed.
    std::shared_ptr<const Snapshot> current(const QString& caller);

    // Reads of the first ranks so far (not counting the ones found unneeded).
    unsigned long long reads() const { return _reads.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<Snapshot> _read();
    void _loop();

    const int _ranks;
    const std::chrono::milliseconds _interval;
    Database& _db;
    DataAccess _data;
    std::atomic<std::shared_ptr<const Snapshot>> _snapshot;
    std::mutex _lock;
    std::condition_variable _wake, _readDone;
    std::atomic<unsigned long long> _changes{0};  // changes of this process so far
    std::mutex _ownChangesLock;
    QHash<QString, unsigned long long> _ownChanges;  // device -> its last change, until a snapshot has it
    std::atomic<bool> _used{false};
    bool _refreshNow = false, _stopping = false;
    unsigned long long _readsStarted = 0, _readsDone = 0;
    std::chrono::steady_clock::time_point _lastReadAt{};
    QString _markAtLastRead;  // _changeMark() before the last read began
    std::atomic<unsigned long long> _reads{0};
    std::thread _reader;  // last: started when everything above exists
};

}  // namespace zelvar::server
