#pragma once
// The disk work of a store's boxes, done by one worker thread in the order it was asked for.
//
// The interface thread keeps every box's index in memory and answers reads from it; what has to
// reach the disk (frames to append, flushes, compactions, closing the files) goes here as jobs.
// Jobs run one at a time, in the order they were posted, so the jobs of one box never overtake
// each other and a job sees the box file exactly as every earlier job left it.
//
// Between the threads only this queue is shared: the jobs, the count of jobs done, the log lines
// the worker wants printed and the failures it keeps for each box. A job touches the disk side
// of its box (BoxDisk) and nothing else; it reaches the owning thread's objects only through
// toOwner(), which runs a function there from its event loop. The worker starts with the first
// job; destroying the queue runs every job already posted, then stops it.
#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvar {

class DiskQueue {
public:
    using Job = std::function<void()>;

    // The calling thread owns the queue: its event loop runs what toOwner() hands it.
    DiskQueue();
    ~DiskQueue();
    DiskQueue(const DiskQueue&) = delete;
    DiskQueue& operator=(const DiskQueue&) = delete;

    // A number that tells the failures of one box from another's.
    std::uint64_t newBoxId();

    // Queues `job` and returns its ticket; jobs run in the order of their tickets. A job must
    // not throw: it reports its failure through fail(), or to whoever waits for it.
    std::uint64_t post(Job job);
    // Blocks the calling thread until the job `ticket` and every job before it have run, then
    // prints the worker's log lines. For closing, tests and tools: the interface thread awaits
    // completions instead.
    void waitFor(std::uint64_t ticket);
    // waitFor() the last job posted.
    void waitIdle();

    // From a job: runs `f` on the owning thread, from its event loop.
    void toOwner(std::function<void()> f);
    // From a job: a line for the debug log, printed on the owning thread.
    void log(const QString& line);
    // Prints the log lines of the worker that are not printed yet (owning thread).
    void printLog();

    // A failure of a box's disk work that nobody waited for: kept (the first one, when several
    // come before it is taken) until the box's next operation takes it.
    void fail(std::uint64_t box, std::exception_ptr failure);
    std::exception_ptr takeFailure(std::uint64_t box);

private:
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;  // a job was posted, or the queue is stopping
    std::condition_variable _done;  // a job finished
    std::deque<Job> _jobs;
    std::uint64_t _posted = 0;
    std::uint64_t _finished = 0;
    std::uint64_t _boxes = 0;
    bool _stopping = false;
    QStringList _log;
    bool _logPosted = false;
    std::map<std::uint64_t, std::exception_ptr> _failures;
    std::thread _thread;
    std::unique_ptr<QObject> _owner;  // lives on the owning thread; receives toOwner()
};

// The end of a job that a coroutine on the owning thread awaits (co_await
// DiskCompletion::Awaiter{completion.get()}, the coroutine holding `completion`). Everything in it is touched on the owning thread only:
// the worker hands the outcome over with toOwner().
class DiskCompletion {
public:
    // Owning thread: records the outcome and resumes the coroutine that waits, if any.
    void finish(std::exception_ptr failure);

    // Holds no reference: the awaiting coroutine keeps the completion alive, and an awaiter
    // with nothing to destroy stays safe with compilers that destroy the temporary of a co_await
    // expression twice (GCC 12 does for aggregates).
    struct Awaiter {
        DiskCompletion* completion;
        bool await_ready() const noexcept { return completion->_done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { completion->_waiter = waiter; }
        void await_resume() const {
            if (completion->_failure) std::rethrow_exception(completion->_failure);
        }
    };

private:
    bool _done = false;
    std::exception_ptr _failure;
    std::coroutine_handle<> _waiter;
};

}  // namespace zelvar
