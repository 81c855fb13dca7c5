/*
 * Keeps stored uploads in memory with their replies, in a hash table by key and a queue of the
 * same keys in order of arrival. One lock guards both and the byte count; the hash of a body is
 * taken outside it.
 */
#include "accepted_uploads.h"

#include <QRandomGenerator>

namespace zelvar::server {
namespace {

constexpr qsizetype kMostUploads = 4096, kMostBytes = 64 << 20;

// An estimate, not an exact size: a 1,000-byte body with a 300-byte reply and 2 maps counts as
// 1,700.
qsizetype sizeOf(const AcceptedUploads::Upload& u) {
    return u.body.size() + u.reply.body.size() + u.maps.size() * 100 + 200;
}

}  // namespace

AcceptedUploads::AcceptedUploads() : _seed(std::size_t(QRandomGenerator::system()->generate64())) {}

std::size_t AcceptedUploads::key(const QByteArray& body) const {
    return qHashBits(body.constData(), std::size_t(body.size()), _seed);
}

std::shared_ptr<const AcceptedUploads::Upload> AcceptedUploads::find(const QByteArray& body, std::size_t key) {
    std::shared_ptr<const Upload> found;
    {
        std::lock_guard guard(_lock);
        found = _uploads.value(key);
    }
    // Two bodies of one hash are told apart by their bytes.
    return found && found->body == body ? found : nullptr;
}

void AcceptedUploads::remember(std::size_t key, std::shared_ptr<const Upload> upload) {
    std::lock_guard guard(_lock);
    if (const auto old = _uploads.find(key); old != _uploads.end()) {
        _bytes -= sizeOf(**old);
        *old = upload;
    } else {
        _uploads.insert(key, upload);
        _order.push_back(key);
    }
    _bytes += sizeOf(*upload);
    // The last entry stays even when it alone is over the byte limit.
    while (_uploads.size() > 1 && (_uploads.size() > kMostUploads || _bytes > kMostBytes)) {
        const auto oldest = _uploads.find(_order.front());
        _bytes -= sizeOf(**oldest);
        _uploads.erase(oldest);
        _order.pop_front();
    }
}

}  // namespace zelvar::server
