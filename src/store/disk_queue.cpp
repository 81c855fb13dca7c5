/*
 * Runs posted jobs on one worker thread and carries their results back to the owning thread. A job
 * moves from the deque to the worker, which runs it unlocked and then raises the finished count
 * that waiters compare with their ticket. Log lines and completions return through queued calls on
 * an owner object, while failures stay in a map until taken. One mutex guards the shared state.
 */
#include "store/disk_queue.h"

#include <QMetaObject>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/util/debug_print.h"

namespace zelvar {
namespace {
#ifdef __linux__
constexpr int kWorkerNice = 10;
#endif
}  // namespace

DiskQueue::DiskQueue() : _owner(std::make_unique<QObject>()) {}

DiskQueue::~DiskQueue() {
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    // The join must come before the members are destroyed, since run() uses the mutex and both
    // conditions until it returns.
    if (_thread.joinable()) _thread.join();  // after every posted job has run
    printLog();
    // _owner goes last; completions it had not delivered yet go with it.
}

std::uint64_t DiskQueue::newBoxId() {
    const std::lock_guard lock(_mutex);
    return ++_boxes;
}

std::uint64_t DiskQueue::post(Job job) {
    std::uint64_t ticket = 0;
    {
        const std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
        ticket = ++_posted;
        // The new thread's first lock waits until this block ends, so it finds the job already
        // queued.
        if (!_thread.joinable()) _thread = std::thread([this] { run(); });
    }
    _wake.notify_one();
    return ticket;
}

void DiskQueue::waitFor(std::uint64_t ticket) {
    {
        std::unique_lock lock(_mutex);
        // Tickets count from 1 and jobs finish in ticket order, so a finished count of 5 covers
        // tickets 1 to 5; ticket 0 returns at once.
        _done.wait(lock, [&] { return _finished >= ticket; });
    }
    printLog();
}

void DiskQueue::waitIdle() {
    std::uint64_t last = 0;
    {
        const std::lock_guard lock(_mutex);
        last = _posted;
    }
    waitFor(last);
}

void DiskQueue::run() {
#ifdef __linux__
    // The interface thread comes first when both want the processor: a compaction may take
    // a while, a frame may not.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
#endif
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [&] { return _stopping || !_jobs.empty(); });
        if (_jobs.empty()) return;  // stopping, and nothing is left to do
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        // Unlocked while the job runs, so that others can post and the job itself can call log()
        // or fail(), which take the same mutex.
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            log(QStringLiteral("A disk job of the store failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            log(QStringLiteral("A disk job of the store failed."));
        }
        job = nullptr;  // what it holds goes before the job counts as done
        lock.lock();
        ++_finished;
        _done.notify_all();
    }
}

void DiskQueue::toOwner(std::function<void()> f) {
    QMetaObject::invokeMethod(_owner.get(), std::move(f), Qt::QueuedConnection);
}

void DiskQueue::log(const QString& line) {
    bool post = false;
    {
        const std::lock_guard lock(_mutex);
        _log << line;
        // Only the first line since the last print posts a call; later ones join the batch that
        // printLog() swaps out.
        post = !_logPosted;
        _logPosted = true;
    }
    if (post) toOwner([this] { printLog(); });
}

void DiskQueue::printLog() {
    QStringList lines;
    {
        const std::lock_guard lock(_mutex);
        lines.swap(_log);
        _logPosted = false;
    }
    for (const QString& line : lines) debugPrint(line);
}

void DiskQueue::fail(std::uint64_t box, std::exception_ptr failure) {
    const std::lock_guard lock(_mutex);
    // try_emplace keeps the failure already stored for this box, so the earliest one is reported.
    _failures.try_emplace(box, std::move(failure));
}

std::exception_ptr DiskQueue::takeFailure(std::uint64_t box) {
    const std::lock_guard lock(_mutex);
    const auto it = _failures.find(box);
    if (it == _failures.end()) return nullptr;
    std::exception_ptr failure = std::move(it->second);
    _failures.erase(it);
    return failure;
}

void DiskCompletion::finish(std::exception_ptr failure) {
    _done = true;
    _failure = std::move(failure);
    // The handle is cleared before resuming, and nothing is touched afterwards, because the
    // resumed coroutine may destroy this completion.
    if (const auto waiter = std::exchange(_waiter, {})) waiter.resume();
}

}  // namespace zelvar
