/*
 * Runs callbacks after a delay in two ways: on Qt timers driven by the event loop, or from a queue
 * whose time moves only inside advance(). Both return a TimerHandle that shares a flag with the
 * timer. Cancelling only sets that flag; the timer or queue entry stays until it next comes due
 * and is then dropped without calling its function. currentScheduler() hands out the installed
 * scheduler, or the Qt one when none is installed.
 */
#include "core/util/scheduler.h"

#include <QTimer>
#include <exception>

#include "core/util/debug_print.h"
#include "core/util/errors.h"

namespace zelvar {
namespace {

// A timer's work runs straight from the event loop: a failure that escaped it would end the
// program. It is logged instead, and the loop goes on.
void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("定时任务失败: ") + failureText(e));
    } catch (...) {
        debugPrint(QStringLiteral("定时任务失败: 未知错误"));
    }
}

}  // namespace

TimerHandle QtScheduler::singleShot(Milliseconds delay, std::function<void()> fn) {
    auto cancelled = std::make_shared<bool>(false);
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cancelled, fn = std::move(fn)] {
        // The timer has no parent, so it must free itself, and not before its timeout signal has
        // returned. A cancelled shot is freed here too.
        timer->deleteLater();
        if (!*cancelled) {
            *cancelled = true;  // fired: the handle is no longer active
            runGuarded(fn);
        }
    });
    timer->start(delay);
    return TimerHandle(cancelled);
}

TimerHandle QtScheduler::periodic(Milliseconds interval, std::function<void()> fn) {
    auto cancelled = std::make_shared<bool>(false);
    auto* timer = new QTimer();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cancelled, fn = std::move(fn)] {
        if (*cancelled) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        runGuarded(fn);
    });
    timer->start(interval);
    return TimerHandle(cancelled);
}

TimerHandle ManualScheduler::add(std::int64_t delay, std::int64_t interval, std::function<void()> fn) {
    auto cancelled = std::make_shared<bool>(false);
    // _seq makes each key unique, so timers due at the same time fire in the order they were
    // added.
    _queue.emplace(std::make_pair(_now + std::max<std::int64_t>(delay, 0), _seq++),
                   Entry{interval, std::move(fn), cancelled});
    return TimerHandle(cancelled);
}

TimerHandle ManualScheduler::singleShot(Milliseconds delay, std::function<void()> fn) {
    return add(delay.count(), 0, std::move(fn));
}

TimerHandle ManualScheduler::periodic(Milliseconds interval, std::function<void()> fn) {
    // An interval of 0 marks a single shot, so a repeating timer gets at least 1; that also lets
    // advance() get past it.
    return add(interval.count(), std::max<std::int64_t>(interval.count(), 1), std::move(fn));
}

void ManualScheduler::advance(Milliseconds by) {
    const std::int64_t target = _now + by.count();
    // The clock's reading at _now == 0, the base for each later set().
    const DateTime start = _clock ? _clock->now() - Milliseconds(_now) : DateTime();
    while (!_queue.empty() && _queue.begin()->first.first <= target) {
        auto node = _queue.extract(_queue.begin());
        Entry& e = node.mapped();
        if (*e.cancelled) continue;
        _now = node.key().first;
        if (_clock) _clock->set(start + Milliseconds(_now));
        if (e.interval > 0) {
            auto fn = e.fn;  // keep a copy: the callback may cancel its own timer
            // Queued again before the call, so the callback already sees its next firing as
            // pending. With interval 100, advance(250) from 0 fires at 100 and 200 and leaves the
            // next at 300.
            _queue.emplace(std::make_pair(_now + e.interval, _seq++), std::move(e));
            fn();
        } else {
            *e.cancelled = true;
            e.fn();
        }
    }
    _now = target;
    if (_clock) _clock->set(start + Milliseconds(_now));
}

int ManualScheduler::pendingCount() const {
    int n = 0;
    for (const auto& [k, e] : _queue) n += !*e.cancelled;
    return n;
}

Milliseconds ManualScheduler::nextDueIn() const {
    for (const auto& [k, e] : _queue)
        if (!*e.cancelled) return Milliseconds(k.first - _now);
    return Milliseconds(-1);
}

namespace {
QtScheduler& qtScheduler() {
    static QtScheduler s;
    return s;
}
Scheduler* installedScheduler = nullptr;
}  // namespace

Scheduler& currentScheduler() { return installedScheduler ? *installedScheduler : qtScheduler(); }
// The pointer is not owned: restore nullptr before the installed scheduler is destroyed.
void setCurrentScheduler(Scheduler* s) { installedScheduler = s; }

}  // namespace zelvar
