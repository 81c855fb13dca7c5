/*
 * Sends debug messages to a file through a background thread. tryConfigure picks the path, opens
 * the file, writes the header, hands the descriptor to a Writer and installs a debug sink that
 * feeds it. Callers only add lines to a buffer under a mutex; the thread swaps that buffer out and
 * writes it with the mutex released. Flushing and shutdown work through counters and flags under
 * the same mutex.
 */
#include "platform/log_file_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "core/util/clock.h"
#include "core/util/debug_print.h"

namespace zelvar {
namespace {

constexpr qsizetype kEagerFlushBytes = 256 * 1024;

QByteArray timestamp() { return QByteArray::fromStdString(now().toLocal().toIso8601()); }

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        // write may take only part of the data, so the loop advances by what was accepted and
        // repeats; an interrupted call is simply retried.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

// Owns the file descriptor and the thread that writes the pending lines.
class LogFileService::Writer {
public:
    Writer(int fd, QString path, std::chrono::milliseconds interval)
        : _fd(fd), _path(std::move(path)), _interval(interval), _thread([this] { run(); }) {}
    // The flag is set under the mutex so that the thread cannot miss it between testing its
    // condition and going to sleep. The join comes before the close because the last batch still
    // needs the descriptor.
    ~Writer() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _thread.join();
        ::close(_fd);
    }

    void append(const QByteArray& line) {
        bool eager;
        {
            std::lock_guard lock(_mutex);
            if (_stopping) return;
            _pending += line;
            eager = _pending.size() >= kEagerFlushBytes;
        }
        if (eager) _wake.notify_all();
    }

    void flush() {
        std::unique_lock lock(_mutex);
        // Each flush takes a number and waits until the thread has finished a round that saw it.
        // With 4 requests made and 3 done, this call waits for 5, so a write already under way for
        // request 4 does not satisfy it.
        const std::uint64_t target = ++_flushRequests;
        _wake.notify_all();
        _flushed.wait(lock, [&] { return _flushesDone >= target || _stopped; });
    }

    const QString& path() const { return _path; }

private:
    void run() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait_for(lock, _interval, [&] {
                return _stopping || _flushRequests > _flushesDone || _pending.size() >= kEagerFlushBytes;
            });
            // The request count, the buffer and the stop flag are taken under one hold of the
            // mutex, so each line appended before a counted flush request is in this batch or an
            // earlier one.
            const std::uint64_t requests = _flushRequests;
            QByteArray batch;
            // The swap leaves an empty buffer behind, so append can go on while the disk write
            // runs unlocked.
            batch.swap(_pending);
            const bool last = _stopping;
            lock.unlock();
            // A failed write is dropped: logging never disturbs the program.
            if (!batch.isEmpty()) writeAll(_fd, batch.constData(), batch.size());
            lock.lock();
            _flushesDone = requests;
            // Uses the flag as it was before the write. If stopping was requested during the
            // write, another round runs first and picks up lines appended in the meantime.
            if (last && _pending.isEmpty()) {
                _stopped = true;
                _flushed.notify_all();
                return;
            }
            _flushed.notify_all();
        }
    }

    int _fd;
    QString _path;
    std::chrono::milliseconds _interval;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _flushed;
    QByteArray _pending;
    // Both counters are guarded by _mutex; _flushesDone trails _flushRequests and equals it when
    // no flush is waiting.
    std::uint64_t _flushRequests = 0;
    std::uint64_t _flushesDone = 0;
    bool _stopping = false;
    bool _stopped = false;
    std::thread _thread;  // last: starts once everything above is ready
};

LogFileService& LogFileService::instance() {
    static LogFileService service(StorePathProvider(nullptr));
    return service;
}

LogFileService::LogFileService(StorePathProvider paths, Options options)
    : _paths(std::move(paths)), _options(options) {}

// The debug sink holds only a weak pointer, so this normally drops the last owner and runs the
// Writer's final write.
LogFileService::~LogFileService() { _writer.reset(); }

bool LogFileService::isOpen() const { return _writer != nullptr; }
QString LogFileService::path() const { return _writer ? _writer->path() : QString(); }

void LogFileService::write(const QString& message) {
    if (!_writer) return;
    _writer->append("[" + timestamp() + "] " + message.toUtf8() + "\n");
}

void LogFileService::flush() {
    if (_writer) _writer->flush();
}

LogFileService::Choice LogFileService::chooseFromArguments(const QStringList& arguments) {
    const QString logFile = QStringLiteral("--log-file");
    const QString logFileEq = QStringLiteral("--log-file=");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--debug-log")) return {Choice::Default, {}};
        // The next argument is taken as it stands, even if it looks like an option: "--log-file
        // --debug-log" logs to a file named "--debug-log".
        if (a == logFile && i + 1 < arguments.size()) return {Choice::Explicit, arguments[i + 1]};
        if (a.startsWith(logFileEq)) return {Choice::Explicit, a.mid(logFileEq.size())};
    }
    return {};
}

QCoro::Task<QString> LogFileService::defaultPath() const {
    if (qEnvironmentVariableIsSet("LOCALAPPDATA")) {
        co_return qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("/Zelvar/logs/zelvar_debug.log");
    }
    QString base;
    try {
        base = _paths.applicationSupportDirectory();
    } catch (const PlatformServiceUnavailableError&) {
        // Only a missing directory service leads to the fallback below; other exceptions reach the
        // caller, and tryConfigure turns them into no log.
        base.clear();
    }
    if (base.isEmpty()) base = co_await _paths.getPersistentFilesDirectory();
    co_return base + QStringLiteral("/logs/zelvar_debug.log");
}

QCoro::Task<void> LogFileService::tryConfigure(QStringList arguments) {
    // The old writer and sink go first, so every early return below leaves logging off.
    _writer.reset();
    setDebugSink({});
    try {
        const Choice choice = chooseFromArguments(arguments);
        QString path;
        if (choice.kind == Choice::None) co_return;
        if (choice.kind == Choice::Default) {
            path = co_await defaultPath();
        } else {
            path = choice.path;
        }
        if (path.isEmpty()) co_return;
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent)) co_return;
        // O_TRUNC starts the log afresh at each configuration, and O_CLOEXEC keeps child processes
        // from inheriting the descriptor.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) co_return;
        const QByteArray header = "=== Zelvar Debug Log Started at " + timestamp() + " ===\n";
        // The header is written directly, before the thread exists, so it is the first line and a
        // file that cannot be written is noticed here.
        if (!writeAll(fd, header.constData(), header.size())) {
            ::close(fd);
            co_return;
        }
        _writer = std::make_shared<Writer>(fd, path, _options.flushInterval);
    } catch (...) {
        _writer.reset();
        co_return;
    }
    // The sink is process-wide and may be called after the service has gone; the weak pointer then
    // fails to lock and the message is dropped.
    std::weak_ptr<Writer> writer = _writer;
    setDebugSink([writer](const QString& message) {
        // A null string is ignored, while an empty one still gives an entry with just its
        // timestamp.
        if (message.isNull()) return;
        if (auto w = writer.lock()) w->append("[" + timestamp() + "] " + message.toUtf8() + "\n");
    });
}

}  // namespace zelvar
