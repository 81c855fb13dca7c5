#include "token_cache.h"

namespace zelvar::server {
namespace {

constexpr long long kKeptMs = 60000;
// Past this many tokens the cache starts again.
constexpr qsizetype kMostTokens = 100000;

}  // namespace

std::optional<QString> TokenCache::find(const QString& hash, long long nowMs) {
    std::lock_guard guard(_lock);
    const auto cached = _devices.constFind(hash);
    if (cached != _devices.constEnd() && nowMs - cached->second < kKeptMs) return cached->first;
    return std::nullopt;
}

void TokenCache::remember(const QString& hash, const QString& device, long long nowMs) {
    std::lock_guard guard(_lock);
    if (_devices.size() > kMostTokens) _devices.clear();
    _devices.insert(hash, {device, nowMs});
}

void TokenCache::clear() {
    std::lock_guard guard(_lock);
    _devices.clear();
}

}  // namespace zelvar::server
