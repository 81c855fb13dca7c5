/*
 * Sorts a refusal message by the conflict phrase it contains and reads the UUID written after it.
 * The yes/no test and the parser walk the same table, so they agree on what counts as a conflict.
 */
#include "cloud/api/exceptions/uuid_conflict_exception.h"

#include <QRegularExpression>

#include "cloud/api/exceptions/api_exception.h"

namespace zelvar {
namespace {

struct ConflictKind {
    const char* phrase;
    const char* type;
};

// In the order they are tried: the first phrase found decides.
const ConflictKind kKinds[] = {
    {"战线UUID冲突", "battlefront"},
    {"地图UUID冲突", "map"},
    {"游戏记录UUID冲突", "record"},
};

}  // namespace

bool UuidConflictException::isUuidConflict(const QString& message) {
    for (const auto& k : kKinds)
        if (message.contains(QString::fromUtf8(k.phrase))) return true;
    return false;
}

UuidConflictException UuidConflictException::fromMessage(const QString& message) {
    for (const auto& k : kKinds) {
        const QString phrase = QString::fromUtf8(k.phrase);
        if (!message.contains(phrase)) continue;
        // The phrase is escaped to match literally. After "地图UUID冲突: 12ab-34" the capture is
        // "12ab-34"; without a colon right after the phrase nothing matches, and the UUID stays
        // empty while the type is kept.
        const QRegularExpression pattern(QRegularExpression::escape(phrase) + QStringLiteral(":\\s*([0-9a-fA-F\\-]+)"));
        const auto match = pattern.match(message);
        return UuidConflictException(message, QString::fromLatin1(k.type), match.hasMatch() ? match.captured(1) : QString());
    }
    return UuidConflictException(message, QStringLiteral("unknown"), QString());
}

UuidConflictException UuidConflictException::fromApiException(const ApiException& e) { return fromMessage(e.message()); }

}  // namespace zelvar
