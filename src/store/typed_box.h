#pragma once
// A view of a box whose values are records of one type, keyed by text. A value of another
// type in such a box is an error, reported when it is read.
#include <QCoro/QCoroTask>
#include <memory>
#include <vector>

#include "store/box.h"
#include "store/store_error.h"
#include "store/type_registry.h"

namespace zelvar {

template <typename T>
class TypedBox {
public:
    TypedBox() = default;
    explicit TypedBox(std::shared_ptr<Box> box) : _box(std::move(box)) {}

    bool isBound() const { return _box != nullptr; }
    Box& box() const { return *_box; }

    std::shared_ptr<const T> get(const QString& key) const {
        const Value* v = _box->find(BoxKey(key));
        return v ? cast(*v, key) : nullptr;
    }
    // Every record in key order.
    std::vector<std::shared_ptr<const T>> values() const {
        std::vector<std::shared_ptr<const T>> out;
        _box->forEach([&](const BoxKey& key, const Value& v) { out.push_back(cast(v, key.toString())); });
        return out;
    }
    QCoro::Task<> put(QString key, T record) {
        std::vector<std::pair<BoxKey, Value>> entries;
        entries.emplace_back(BoxKey(std::move(key)), Value::record<T>(std::move(record)));
        _box->putNow(std::move(entries));
        co_return;
    }
    QCoro::Task<> remove(QString key) {
        _box->removeNow({BoxKey(std::move(key))});
        co_return;
    }

private:
    std::shared_ptr<const T> cast(const Value& v, const QString& key) const {
        auto p = v.recordPtr<T>();
        if (!p)
            throw StoreError(QStringLiteral("Box \"%1\" holds a %2 under key \"%3\" where a %4 is expected.")
                                 .arg(_box->name(), QLatin1String(Value::kindName(v.kind())), key,
                                      demangledTypeName(typeid(T))));
        return p;
    }
    std::shared_ptr<Box> _box;
};

}  // namespace zelvar
