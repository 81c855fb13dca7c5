/*
 * Derives changed copies of a campaign record and writes a record out as JSON. Neither operation
 * modifies the record it is called on.
 */
#include "core/records/battlefront.h"

namespace zelvar {

Battlefront Battlefront::copyWith(const Changes& c) const {
    // Starting from a full copy carries over `createdAt` and `remoteDeviceNickname`, which no line
    // below assigns.
    Battlefront b = *this;
    b.uuid = keepOr(c.uuid, uuid);
    b.name = keepOr(c.name, name);
    // An unset change leaves the copied description in place, so this path can replace a
    // description but not remove it.
    if (c.description) b.description = c.description;
    b.lastUpdated = keepOr(c.lastUpdated, lastUpdated);
    b.latestLevel = keepOr(c.latestLevel, latestLevel);
    b.isCompleted = keepOr(c.isCompleted, isCompleted);
    b.locked = keepOr(c.locked, locked);
    b.lastSyncAt = c.lastSyncAt.applyTo(lastSyncAt);
    b.origin = keepOr(c.origin, origin);
    b.remoteLatestLevel = keepOr(c.remoteLatestLevel, remoteLatestLevel);
    b.miningMethod = keepOr(c.miningMethod, miningMethod);
    return b;
}

Json Battlefront::toJson() const {
    Json j;
    // The `zelvar::` qualifier is needed because the member `toJson` hides the namespace functions
    // of that name.
    j["uuid"] = zelvar::toJson(uuid);
    j["name"] = zelvar::toJson(name);
    // An empty optional leaves its key out altogether, so readers must accept a missing key; an
    // empty but present string is still written.
    if (description) j["description"] = zelvar::toJson(*description);
    j["createdAt"] = zelvar::toJson(createdAt);
    j["lastUpdated"] = zelvar::toJson(lastUpdated);
    j["latestLevel"] = latestLevel;
    j["isCompleted"] = isCompleted;
    j["locked"] = locked;
    j["origin"] = code(origin);
    j["miningMethod"] = code(miningMethod);
    if (lastSyncAt) j["lastSyncAt"] = zelvar::toJson(*lastSyncAt);
    j["remoteLatestLevel"] = remoteLatestLevel;
    if (remoteDeviceNickname) j["remoteDeviceNickname"] = zelvar::toJson(*remoteDeviceNickname);
    return j;
}

}  // namespace zelvar
