/*
 * Keeps the open boxes by lower-case name and shares one disk queue among them. Opening adds a box
 * to _boxes; when it closes, its callback removes it there and notes the closing job in _closing,
 * so that opening the same name again waits for that job first. The forms ending in Now finish
 * before returning, while closeBox and closeAll wait as coroutines.
 */
#include "store/store.h"

#include "store/store_error.h"

namespace zelvar {

Store::Store(FileSystem& fs) : _fs(fs), _queue(std::make_shared<DiskQueue>()) {}

Store::~Store() {
    // An exception leaving a destructor would end the program.
    try {
        closeAllNow();
    } catch (...) {
        // Every failure of the disk work was logged when it happened.
    }
}

Store& Store::instance() {
    static Store store;
    return store;
}

QCoro::Task<std::shared_ptr<Box>> Store::openBox(QString name, std::optional<QByteArray> key) {
    co_return openBoxNow(name, std::move(key));
}

std::shared_ptr<Box> Store::openBoxNow(const QString& rawName, std::optional<QByteArray> key) {
    // "Users" and "users" name the same box; the lookups below lower the name too.
    const QString name = rawName.toLower();
    if (const auto it = _boxes.find(name); it != _boxes.end()) return it->second;
    if (_directory.isEmpty()) throw StoreError(QStringLiteral("The store directory is not set."));
    if (const auto it = _closing.find(name); it != _closing.end()) {
        _queue->waitFor(it->second);  // its files and lock are released then
        _closing.erase(it);
    }
    auto box = Box::open(_queue, _fs, _registry, _directory, name, std::move(key));
    box->_onClosed = [this](Box* closed, std::uint64_t closeJob) {
        // The pointer is compared because a newer box may be registered under this name, and that
        // one must stay.
        const auto it = _boxes.find(closed->name());
        if (it != _boxes.end() && it->second.get() == closed) _boxes.erase(it);
        _closing[closed->name()] = closeJob;
    };
    _boxes.emplace(name, box);
    return box;
}

std::shared_ptr<Box> Store::box(const QString& name) const {
    const auto it = _boxes.find(name.toLower());
    if (it == _boxes.end()) throw StoreError(QStringLiteral("Box \"%1\" is not open.").arg(name.toLower()));
    return it->second;
}

bool Store::isBoxOpen(const QString& name) const { return _boxes.count(name.toLower()) > 0; }

QCoro::Task<> Store::closeBox(QString name) {
    const auto it = _boxes.find(name.toLower());
    if (it == _boxes.end()) co_return;
    const std::shared_ptr<Box> box = it->second;  // closing unregisters it
    QCoro::Task<> closing = box->close();
    co_await closing;
}

QCoro::Task<> Store::closeAll() {
    std::exception_ptr first;
    // Starts from begin() each time, since the map can change while a close is awaited and an
    // iterator held across it could dangle.
    while (!_boxes.empty()) {
        const std::shared_ptr<Box> box = _boxes.begin()->second;
        try {
            QCoro::Task<> closing = box->close();
            co_await closing;
        } catch (...) {
            // Later boxes are still closed after a failure; the first error is rethrown at the
            // end.
            if (!first) first = std::current_exception();
        }
        // In case closing did not unregister it (and not a box opened again meanwhile).
        if (const auto it = _boxes.find(box->name()); it != _boxes.end() && it->second == box) _boxes.erase(it);
    }
    if (first) std::rethrow_exception(first);
}

void Store::closeAllNow() {
    std::exception_ptr first;
    while (!_boxes.empty()) {
        const std::shared_ptr<Box> box = _boxes.begin()->second;
        try {
            box->closeNow();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
        _boxes.erase(box->name());  // in case closing did not unregister it
    }
    _closing.clear();  // every close has been waited for
    if (first) std::rethrow_exception(first);
}

// Waits for the queued disk work but leaves the boxes open.
void Store::drainNow() { _queue->waitIdle(); }

}  // namespace zelvar
