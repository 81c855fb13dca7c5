#pragma once
// The address of a game's replay page on the web service, and whether the service holds the
// game at all. The sync uploads only won games of at most kMaxUploadActions actions, and marks
// each uploaded one with its sync time; any other game never leaves the device.
#include <QString>
#include <QVariantMap>

#include "core/records/game_record.h"

namespace zelvar {

enum class ReplayShare {
    Shared,       // uploaded: the replay page shows it
    NotSynced,    // will be uploaded by a coming sync
    NeverShared,  // lost, unfinished or too long: never uploaded
};

ReplayShare replayShareOf(const GameRecord& record);

// "<apiBaseUrl>/replay/<uuid>", the identifier percent-encoded; a trailing "/" of the base is
// dropped.
QString replayLinkOf(const QString& apiBaseUrl, const QString& recordUuid);

// What the "Copy replay link" action does with a record: for a shared one it puts the link on
// the clipboard. The answer: "outcome" ("copied", "notSynced" or "neverShared"), "link" (the
// address when copied, else ""), and "textKey", the text that tells the player so.
QVariantMap copyReplayLink(const GameRecord& record, const QString& apiBaseUrl);

}  // namespace zelvar
