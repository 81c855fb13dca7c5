/*
 * Sorts a finished record into one of three sharing states and turns that state into the answer
 * for the copy action. copyReplayLink asks replayShareOf first and builds an address with
 * replayLinkOf only for a shared record, so the other two answers carry an empty link.
 */
#include "providers/replay_link.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "cloud/battlefronts_sync_service.h"

namespace zelvar {

// The upload conditions are tested before the sync time, so a lost or too long game is NeverShared
// even if it carries a sync time. The limit is inclusive: a win with exactly kMaxUploadActions
// actions can still be shared.
ReplayShare replayShareOf(const GameRecord& record) {
    // The same count the sync compares with its limit (the list of actions, the opening
    // settings entry included).
    const bool uploadable = record.isWin() && record.actions().size() <=
                                                  static_cast<std::size_t>(BattlefrontsSyncService::kMaxUploadActions);
    if (!uploadable) return ReplayShare::NeverShared;
    return record.lastSyncAt() ? ReplayShare::Shared : ReplayShare::NotSynced;
}

// For example, the base "host//" and the identifier "a b" give "host/replay/a%20b".
QString replayLinkOf(const QString& apiBaseUrl, const QString& recordUuid) {
    QString base = apiBaseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/replay/") + QString::fromLatin1(QUrl::toPercentEncoding(recordUuid));
}

QVariantMap copyReplayLink(const GameRecord& record, const QString& apiBaseUrl) {
    QString outcome;
    QString textKey;
    QString link;
    switch (replayShareOf(record)) {
        case ReplayShare::Shared:
            // The link is set before the clipboard is looked at, so a command-line tool receives
            // it in the answer too.
            link = replayLinkOf(apiBaseUrl, record.uuid());
            // Only a GUI application has a clipboard (the command-line tools have none).
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                QGuiApplication::clipboard()->setText(link);
            outcome = QStringLiteral("copied");
            textKey = QStringLiteral("replayLinkCopied");
            break;
        case ReplayShare::NotSynced:
            outcome = QStringLiteral("notSynced");
            textKey = QStringLiteral("replayNotSyncedYet");
            break;
        case ReplayShare::NeverShared:
            outcome = QStringLiteral("neverShared");
            textKey = QStringLiteral("replayNeverShared");
            break;
    }
    return {{QStringLiteral("outcome"), outcome}, {QStringLiteral("link"), link}, {QStringLiteral("textKey"), textKey}};
}

}  // namespace zelvar
