#pragma once
// An upload of one battlefront in three steps:
//   read:  the body's text into an Upload; its maps checked, its records all wins;
//   check: what the battlefront holds already is read, and each record that is not stored
//          unchanged is replayed on its map of this upload, before any lock is taken;
//   write: new rows are inserted and every row compared with what is stored under its
//          identifier, under its lock, in one transaction (or, on PostgreSQL, with no lock and
//          one statement when the upload adds no row).
// Each throws BadRequest (a refused body, map or record) or UploadConflict (an identifier of
// another device's battlefront, map or record).
#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <optional>

#include "data_access.h"
#include "gates.h"
#include "upload.h"

namespace zelvar::server {

// An identifier that belongs to another device; `message` is the form the game repairs from.
struct UploadConflict {
    QString message;
};

// Replays records, counting them; throws BadRequest naming why a record is refused.
class RecordChecks {
public:
    void check(const UploadRecord& record, const UploadMap& map);
    long long replayed() const { return _replayed.load(std::memory_order_relaxed); }

private:
    std::atomic<long long> _replayed{0};
};

// Step 1. The body is read while `cpu` lets this upload in.
Upload readUploadBody(const QByteArray& body, const UploadLimits& limits, FairGate& cpu);

struct CheckedUpload {
    Upload upload;
    std::map<QString, const UploadMap*> maps;  // the upload's maps by identifier
    // What the battlefront held when the upload was checked. A stored map or record is never
    // changed (but for a map's sync time and a record's check digest, which another upload may
    // only bring up to this same check) nor deleted, so this still holds when it is written; a
    // row that another upload stores meanwhile is not known here and goes the way of a new one.
    std::map<QString, StoredMap> storedMaps;
    std::map<QString, StoredRecord> storedRecords;
    std::optional<QString> storedOwner;  // of the battlefront, when it is stored
    std::map<QString, QString> digests;  // of the records on maps of this upload

    // A record stored before with the same digest passed this same check then.
    bool storedUnchanged(const UploadRecord& record, const QString& digest) const;
    // Its battlefront, maps and records were all stored before (a sync whose reply was lost sends
    // them again, and so does a copy of an installation).
    bool addsNoRow() const;
};

// Step 2. The replays run while `cpu` lets this upload in.
CheckedUpload checkUpload(Upload upload, DataAccess& data, FairGate& cpu, RecordChecks& checks);

// Step 3, for `device`: the mark of this upload, now stored with its battlefront. Uploads of one
// battlefront should take their turns around it.
QString writeUpload(const CheckedUpload& upload, DataAccess& data, const QString& device, RecordChecks& checks);

}  // namespace zelvar::server
