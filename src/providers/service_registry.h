#pragma once
// The shared-service registry: named entries, each built on first use from the entries it
// asks for and kept for the life of the process. The root may replace an entry with an
// instance of its own before anything asks for it (or after: later askers get the new one).
#include <QHash>
#include <QSet>
#include <QString>
#include <any>
#include <functional>
#include <memory>

#include "core/util/errors.h"

namespace zelvar {

class ServiceRegistry {
public:
    template <typename T>
    using Factory = std::function<std::shared_ptr<T>(ServiceRegistry&)>;

    // Declares how an entry is built.
    template <typename T>
    void define(const QString& name, Factory<T> factory) {
        _entries[name].factory = [factory = std::move(factory)](ServiceRegistry& r) -> std::any {
            return std::shared_ptr<T>(factory(r));
        };
    }

    // Declares an entry that only the root can supply; asking for it before then fails.
    void defineRootSupplied(const QString& name) { _entries[name].rootSupplied = true; }

    // Makes `instance` the entry's value.
    template <typename T>
    void replace(const QString& name, std::shared_ptr<T> instance) {
        _entries[name].instance = std::move(instance);
    }

    // The entry's value, built on first use. Throws StateError for an unknown entry, a root
    // entry that was not supplied, a cycle, or a value of another type.
    template <typename T>
    std::shared_ptr<T> get(const QString& name) {
        const std::any value = resolve(name);
        const auto* typed = std::any_cast<std::shared_ptr<T>>(&value);
        if (!typed) throw StateError(QStringLiteral("%1 does not hold the requested type").arg(name));
        return *typed;
    }

    bool isBuilt(const QString& name) const {
        const auto it = _entries.find(name);
        return it != _entries.end() && it->instance.has_value();
    }

private:
    struct Entry {
        std::function<std::any(ServiceRegistry&)> factory;
        std::any instance;
        bool rootSupplied = false;
    };
    std::any resolve(const QString& name);
    QHash<QString, Entry> _entries;
    QSet<QString> _building;
};

}  // namespace zelvar
