#include "store/store.h"

#include "store/store_error.h"

namespace zelvar {

Store::Store(FileSystem& fs) : _fs(fs) {}

Store::~Store() { closeAllNow(); }

Store& Store::instance() {
    static Store store;
    return store;
}

QCoro::Task<std::shared_ptr<Box>> Store::openBox(QString name, std::optional<QByteArray> key) {
    co_return openBoxNow(name, std::move(key));
}

std::shared_ptr<Box> Store::openBoxNow(const QString& rawName, std::optional<QByteArray> key) {
    const QString name = rawName.toLower();
    if (const auto it = _boxes.find(name); it != _boxes.end()) return it->second;
    if (_directory.isEmpty()) throw StoreError(QStringLiteral("The store directory is not set."));
    auto box = Box::open(_fs, _registry, _directory, name, std::move(key));
    box->_onClosed = [this](Box* closed) {
        const auto it = _boxes.find(closed->name());
        if (it != _boxes.end() && it->second.get() == closed) _boxes.erase(it);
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
    if (it != _boxes.end()) {
        const std::shared_ptr<Box> box = it->second;  // closing unregisters it
        box->closeNow();
    }
    co_return;
}

QCoro::Task<> Store::closeAll() {
    closeAllNow();
    co_return;
}

void Store::closeAllNow() {
    while (!_boxes.empty()) {
        const std::shared_ptr<Box> box = _boxes.begin()->second;
        box->closeNow();
        _boxes.erase(box->name());  // in case closing did not unregister it
    }
}

}  // namespace zelvar
