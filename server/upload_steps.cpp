#include "upload_steps.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "core/util/crypto.h"

namespace zelvar::server {
namespace {

std::int64_t nowMicros() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

// In identifier order, so that two uploads touching the same rows lock them alike.
template <typename T>
std::vector<const T*> byIdentifier(const std::vector<T>& items) {
    std::vector<const T*> sorted;
    sorted.reserve(items.size());
    for (const T& item : items) sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(), [](const T* a, const T* z) { return a->uuid < z->uuid; });
    return sorted;
}

// Compares each map and record with the one stored under its identifier, inserting the new ones
// first; the maps of this battlefront stored before go to `storedBefore`, for their sync time.
void checkAndStore(const CheckedUpload& c, DataAccess& data, const QString& device, std::int64_t now,
                   RecordChecks& checks, QStringList& storedBefore) {
    const UploadBattlefront& b = c.upload.battlefront;
    storedBefore.clear();
    for (const UploadMap* m : byIdentifier(c.upload.maps)) {
        StoredMap stored;
        const auto known = c.storedMaps.find(m->uuid);
        if (known != c.storedMaps.end()) {
            stored = known->second;
            storedBefore.push_back(m->uuid);
        } else {
            stored = data.insertMap(*m, b.uuid, device, now).value_or(StoredMap{});
        }
        if (stored.battlefront != b.uuid || stored.device != device)
            throw UploadConflict{QStringLiteral("地图UUID冲突: ") + m->uuid};
        // A map is never changed once stored; a different layout under its identifier is refused.
        if (stored.bitmap != m->bitmapBase64 || stored.level != m->level || stored.firstClickX != m->firstClickX ||
            stored.firstClickY != m->firstClickY)
            throw BadRequest(
                QStringLiteral("map %1 refused: a different map is stored under this identifier").arg(m->uuid));
        if (known == c.storedMaps.end()) data.touchMap(m->uuid, now);
    }

    for (const UploadRecord* g : byIdentifier(c.upload.records)) {
        const auto checked = c.digests.find(g->uuid);
        QString digest = checked != c.digests.end() ? checked->second : QString();
        if (!c.maps.count(g->mapUuid)) {
            // A record of a map uploaded before (possibly by the device whose battlefront this one
            // took over): checked on the stored map.
            const std::optional<UploadMap> map = data.mapLayout(g->mapUuid);
            if (!map)
                throw BadRequest(QStringLiteral("record %1 refused: its map %2 is neither in this upload nor stored")
                                     .arg(g->uuid, g->mapUuid));
            digest = recordCheckDigest(*g, *map);
            if (!c.storedUnchanged(*g, digest)) checks.check(*g, *map);
        }
        StoredRecord owner;
        const auto known = c.storedRecords.find(g->uuid);
        if (known != c.storedRecords.end())
            owner = known->second;
        else
            owner = data.insertRecord(*g, b.uuid, device, now, digest).value_or(StoredRecord{});
        if (owner.mapUuid != g->mapUuid || owner.device != device)
            throw UploadConflict{QStringLiteral("游戏记录UUID冲突: ") + g->uuid};
        // A stored record replayed again (its digest of an older check, or none) keeps the digest
        // of this check, so that it is not replayed at every later upload.
        if (known != c.storedRecords.end() && !digest.isEmpty() && known->second.digest != digest)
            data.setCheckDigest(g->uuid, digest);
    }
}

}  // namespace

void RecordChecks::check(const UploadRecord& record, const UploadMap& map) {
    _replayed.fetch_add(1, std::memory_order_relaxed);
    if (const auto reason = checkRecord(record, map)) throw BadRequest(*reason);
}

Upload readUploadBody(const QByteArray& body, const UploadLimits& limits, FairGate& cpu) {
    Upload u = [&] {
        const auto pass = cpu.enter();
        return parseUploadText(body.constBegin(), body.constEnd(), limits);
    }();
    for (const UploadMap& m : u.maps)
        if (const auto reason = checkMap(m)) throw BadRequest(*reason);
    for (const UploadRecord& g : u.records)
        if (!g.isWin) throw BadRequest(QStringLiteral("record %1 refused: only won records are uploaded").arg(g.uuid));
    return u;
}

bool CheckedUpload::storedUnchanged(const UploadRecord& record, const QString& digest) const {
    const auto it = storedRecords.find(record.uuid);
    return it != storedRecords.end() && !it->second.digest.isEmpty() && it->second.digest == digest;
}

bool CheckedUpload::addsNoRow() const {
    if (!storedOwner) return false;
    for (const UploadMap& m : upload.maps)
        if (!storedMaps.count(m.uuid)) return false;
    for (const UploadRecord& g : upload.records)
        if (!storedRecords.count(g.uuid)) return false;
    return true;
}

CheckedUpload checkUpload(Upload upload, DataAccess& data, FairGate& cpu, RecordChecks& checks) {
    CheckedUpload c;
    c.upload = std::move(upload);
    for (const UploadMap& m : c.upload.maps) c.maps[m.uuid] = &m;
    const QString& battlefront = c.upload.battlefront.uuid;
    c.storedMaps = data.storedMaps(battlefront);
    c.storedRecords = data.storedRecords(battlefront);
    {
        // The records on maps of this upload are replayed now, before any lock is taken.
        const auto pass = cpu.enter();
        for (const UploadRecord& g : c.upload.records) {
            const auto m = c.maps.find(g.mapUuid);
            if (m == c.maps.end()) continue;
            QString digest = recordCheckDigest(g, *m->second);
            if (!c.storedUnchanged(g, digest)) checks.check(g, *m->second);
            c.digests[g.uuid] = std::move(digest);
        }
    }
    // A stored battlefront is never deleted: when it is there already, the write needs no insert
    // for it (the owner is checked under the row's lock all the same).
    c.storedOwner = data.battlefrontOwner(battlefront);
    return c;
}

QString writeUpload(const CheckedUpload& c, DataAccess& data, const QString& device, RecordChecks& checks) {
    const UploadBattlefront& b = c.upload.battlefront;
    const std::int64_t now = nowMicros();
    const QString mark = QString::fromLatin1(crypto::randomBytes(16).toHex());
    const auto conflict = [&] { return UploadConflict{QStringLiteral("战线UUID冲突: ") + b.uuid}; };
    QStringList storedBefore;
    if (c.addsNoRow() && data.isPostgres()) {
        // Nothing to insert, and what is compared never changes once stored, so the checks take
        // no lock; the sync times and the battlefront's fields are then written by one statement.
        if (c.storedOwner != device) throw conflict();
        checkAndStore(c, data, device, now, checks, storedBefore);
        if (!data.updateBattlefrontAndMaps(b, device, now, mark, storedBefore)) throw conflict();
        return mark;
    }
    data.transaction([&] {
        if (!c.storedOwner) data.insertBattlefront(b, device, now);
        // The battlefront's row is locked first: uploads of one battlefront run one after another.
        if (data.battlefrontOwner(b.uuid, true) != device) throw conflict();
        checkAndStore(c, data, device, now, checks, storedBefore);
        data.touchMaps(storedBefore, now);
        data.updateBattlefront(b, device, now, mark);
    });
    return mark;
}

}  // namespace zelvar::server
