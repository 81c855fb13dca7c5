#pragma once
// The devices of tokens seen lately, so that most requests do not look their token up in the
// database. A token is kept for a minute; a registration (which may forget a device's old
// tokens) empties the cache.
#include <QHash>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>

namespace zelvar::server {

class TokenCache {
public:
    // The device of the token of SHA-256 `hash`, when it was seen less than a minute before `nowMs`.
    std::optional<QString> find(const QString& hash, long long nowMs);
    void remember(const QString& hash, const QString& device, long long nowMs);
    void clear();

private:
    std::mutex _lock;
    QHash<QString, std::pair<QString, long long>> _devices;  // token hash -> device, when read
};

}  // namespace zelvar::server
