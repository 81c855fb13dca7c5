#include "front/workers.h"

#include <pthread.h>

#include <cstdio>
#include <optional>

namespace zelvar::server::front {

void Workers::start() {
    _startLeft = _count;
    for (int i = 0; i < _count; ++i) _threads.emplace_back([this, i] { run(i); });
}

void Workers::stop() {
    _pool.stop();
    for (auto& thread : _threads) thread.join();
    _threads.clear();
}

void Workers::run(int index) {
    // Named, so that a look at the process's threads tells them apart.
    ::pthread_setname_np(::pthread_self(), ("zelvar-work-" + std::to_string(index)).c_str());
    // The database connection opens before the first request is taken, not with it: a burst of
    // requests right after a start would wait on as many connections opening at once.
    std::optional<std::string> failure;
    try {
        _handler.prepareWorker();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    {
        std::lock_guard guard(_startLock);
        if (failure && _startFailed++ == 0) _startWhy = *failure;
        if (--_startLeft == 0 && _startFailed > 0)
            std::fprintf(stderr,
                         "zelvar-server: %d of %d workers could not open the database at start and try again at "
                         "their first request (PostgreSQL must allow more connections than all servers' --threads "
                         "together): %s\n",
                         _startFailed, _count, _startWhy.c_str());
    }
    _pool.attach();
    _handler.finishWorker();
}

}  // namespace zelvar::server::front
