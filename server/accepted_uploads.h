#pragma once
// Uploads this process stored, found by a hash of their body and told apart by its bytes. A game
// whose sync got no reply (a time-out, a dropped connection) sends the same body again at its
// next sync, and a copy of an installation sends what the original sent; when the battlefront
// still holds what that body wrote (its upload mark, new at each upload that writes it, here or
// in another process), only the sync times are written again.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <mutex>

#include "api_messages.h"

namespace zelvar::server {

class AcceptedUploads {
public:
    struct Upload {
        QByteArray body;
        QString battlefront, mark;
        QStringList maps;
        ApiReply reply;
    };

    AcceptedUploads();
    // Where a body is kept: taken once for each upload, for the lookup and the keeping alike.
    std::size_t key(const QByteArray& body) const;
    // The upload of exactly this body, if it is kept.
    std::shared_ptr<const Upload> find(const QByteArray& body, std::size_t key);
    // Keeps at most a few thousand uploads and some tens of megabytes, the oldest forgotten first.
    void remember(std::size_t key, std::shared_ptr<const Upload> upload);

private:
    const std::size_t _seed;  // of the hashes of bodies, new in each process
    std::mutex _lock;
    QHash<std::size_t, std::shared_ptr<const Upload>> _uploads;
    std::deque<std::size_t> _order;  // oldest first
    qsizetype _bytes = 0;
};

}  // namespace zelvar::server
