/*
 * Maps record values to text keys, colours and formatted strings for display. Each function works
 * from its arguments alone and shares no state, so no order of calls matters.
 */
#include "core/records/display_helpers.h"

namespace zelvar {

// The null test must come first because the later lines dereference the record; a win is asked
// about only once the record is completed.
QString getRecordStatusText(const GameRecord* record) {
    if (!record) return QStringLiteral("notStarted");
    if (!record->isCompleted()) return QStringLiteral("inProgress");
    return record->isWin() ? QStringLiteral("victory") : QStringLiteral("defeat");
}

QString getRecordMiningMethodText(MiningMethod method) {
    return method == MiningMethod::flag ? QStringLiteral("miningMethodFlag") : QStringLiteral("miningMethodBlind");
}

QString getBattlefrontCompletionStatusText(bool isCompleted) {
    return isCompleted ? QStringLiteral("completed") : QStringLiteral("inProgress");
}

// Only a remote origin has its own colour; local and replay share the other one.
std::uint32_t getBattlefrontColor(const Battlefront& b) {
    return b.origin == BattlefrontOrigin::remote ? 0xFF1E88E5u : 0xFF1976D2u;
}

std::uint32_t getRankColor(int rank) {
    switch (rank) {
    case 1: return 0xFFF57C00u;
    case 2: return 0xFFFF9800u;
    case 3: return 0xFFFFB74Du;
    default: return 0xFF757575u;
    }
}

// Six characters pass unchanged; "abcdefg" becomes "abcdef...", so the result can be nine long.
QString limitText(const QString& text) { return text.size() > 6 ? text.left(6) + QStringLiteral("...") : text; }

QString formatDateTime(const DateTime& time) {
    const auto f = time.fields();
    // Each arg() fills the lowest numbered place still open, so the calls must keep this order.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(f.year)
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'))
        .arg(f.second, 2, 10, QLatin1Char('0'));
}

QString formatGameDuration(Duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    // Part seconds are cut off and three digits are a minimum, not a limit: 7.9 s gives "007",
    // 1234 s gives "1234".
    return QString::number(seconds).rightJustified(3, QLatin1Char('0'));
}

}  // namespace zelvar
