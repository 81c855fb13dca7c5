/*
 * Finds or builds the value behind a name. A present instance wins over the factory, so a replaced
 * entry is not built.
 */
#include "providers/service_registry.h"

namespace zelvar {

std::any ServiceRegistry::resolve(const QString& name) {
    auto it = _entries.find(name);
    if (it == _entries.end()) throw StateError(QStringLiteral("No shared service named %1").arg(name));
    if (it->instance.has_value()) return it->instance;
    if (!it->factory) {
        if (it->rootSupplied)
            throw StateError(QStringLiteral("%1 is not implemented: the application root must supply it").arg(name));
        throw StateError(QStringLiteral("No way to build the shared service %1").arg(name));
    }
    if (_building.contains(name)) throw StateError(QStringLiteral("The shared service %1 needs itself").arg(name));
    _building.insert(name);
    std::any built;
    try {
        built = it->factory(*this);
    } catch (...) {
        // Without this a failed build would be reported as a cycle on the next request.
        _building.remove(name);
        throw;
    }
    _building.remove(name);
    it = _entries.find(name);  // the factory may have added entries
    // If the factory replaced its own entry meanwhile, that instance stays and the built one is
    // dropped.
    if (!it->instance.has_value()) it->instance = std::move(built);
    return it->instance;
}

}  // namespace zelvar
