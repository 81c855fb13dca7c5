/*
 * Turns battlefronts, maps and game records into display values and serves them to views as Qt
 * list models. The list setters build one map per row, put its values into the order of a role
 * list and hand the rows to KeyedRowsModel, which tells views as little as it can. LevelListModel
 * also measures completed records: setLevels shows the rows at once and queues the work, a timer
 * measures it in short slices, and each slice refreshes the rows it touched. Results are cached
 * under a key that changes with the record, and totals appear only once the queue is empty.
 */
#include "providers/battlefront_list_models.h"

#include "core/records/board.h"
#include "core/records/display_helpers.h"

#include <QElapsedTimer>
#include <QSet>
#include <cmath>

namespace zelvar {

// Holds both raw numbers and finished texts. A partly solved board shows both counts, so 30 of 45
// gives "30/45" while a full solve gives "45". The rate and the efficiency become "-" when their
// divisor-like input (seconds, useful clicks) is not above zero. Efficiency is shown as a whole
// percentage, 0.857 becoming "86".
QVariantMap statisticsItem(const LevelStatistics& s) {
    const bool partial = s.solvedThreeBv != s.threeBv;
    const QString dash = QStringLiteral("-");
    return {{QStringLiteral("threeBv"), s.threeBv},
            {QStringLiteral("solvedThreeBv"), s.solvedThreeBv},
            {QStringLiteral("clicks"), s.clicks},
            {QStringLiteral("usefulClicks"), s.usefulClicks},
            {QStringLiteral("seconds"), s.seconds},
            {QStringLiteral("threeBvPerSecond"), s.threeBvPerSecond()},
            {QStringLiteral("efficiency"), s.efficiency()},
            {QStringLiteral("threeBvText"), partial ? QStringLiteral("%1/%2").arg(s.solvedThreeBv).arg(s.threeBv)
                                                    : QString::number(s.threeBv)},
            {QStringLiteral("threeBvPerSecondText"), s.seconds > 0 ? QString::number(s.threeBvPerSecond(), 'f', 2) : dash},
            {QStringLiteral("clicksText"), QStringLiteral("%1/%2").arg(s.usefulClicks).arg(s.clicks)},
            {QStringLiteral("efficiencyText"),
             s.usefulClicks > 0 ? QString::number(std::lround(s.efficiency() * 100)) : dash}};
}

namespace browser {

// Qt reads eight hex digits as #AARRGGBB, so alpha is written only when the colour is not opaque:
// 0xFF4CAF50 gives "#4caf50" and 0x804CAF50 gives "#804caf50". The zero fill keeps leading zeros,
// without which a dark colour would have too few digits.
QString colorName(std::uint32_t argb) {
    const bool opaque = (argb >> 24) == 0xFFu;
    return QStringLiteral("#") +
           QStringLiteral("%1").arg(opaque ? argb & 0xFFFFFFu : argb, opaque ? 6 : 8, 16, QLatin1Char('0'));
}

// A missing rank is coloured as rank 0, the same value the leaderboard row shows for it.
QString rankColor(std::optional<int> rank) {
    return colorName(getRankColor(rank.value_or(0)));
}

QString shortNickname(const QString& nickname) {
    return limitText(nickname);
}

// Returns text keys, not texts: one for a whole level label, one for a prefix, and the number to
// show beside them. The view has to do the translation.
ShownLevel shownLevel(int level) {
    if (isNewbieLevel(level))
        return {QStringLiteral("newbieLevelFormat"), QStringLiteral("newbieLevelPrefix"), displayLevel(level)};
    return {QStringLiteral("levelFormat"), QStringLiteral("levelPrefix"), displayLevel(level)};
}

// Trims before both checks, so blanks at the ends do not count towards the limit and a text of
// blanks alone is refused as missing. An empty second value means accepted; callers should save
// the trimmed text returned here, not their input. The length is in UTF-16 units, so most emoji
// count as two.
NicknameCheck checkNickname(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {trimmed, QStringLiteral("nicknameRequired")};
    if (trimmed.size() > kMaxNicknameLength) return {trimmed, QStringLiteral("nicknameTooLong")};
    return {trimmed, QString()};
}

// A case-sensitive substring search in the error text. The marks must stay equal to the wording
// that produces the error: if that wording changes, this quietly answers false and a retry no
// longer registers the device first.
bool retryNeedsRegistration(const QString& remoteError) {
    for (const char* mark : {"设备注册失败", "网络请求失败", "SocketException", "Status: 0"})
        if (remoteError.contains(QString::fromUtf8(mark))) return true;
    return false;
}

// Completion is tested before the result, so a record still in play gets its own colour and is not
// shown as lost.
QString recordStatusColor(const GameRecord* record) {
    if (!record) return QStringLiteral("#9e9e9e");
    if (!record->isCompleted()) return QStringLiteral("#2196f3");
    return record->isWin() ? QStringLiteral("#4caf50") : QStringLiteral("#f44336");
}

// An empty string means no mark. The switch has no default, so a compiler can warn when a new
// method is added without a case here.
QString miningMark(BattlefrontMiningMethod method) {
    switch (method) {
        case BattlefrontMiningMethod::allBlind:
            return QStringLiteral("red");
        case BattlefrontMiningMethod::hasBlind:
            return QStringLiteral("grey");
        case BattlefrontMiningMethod::allFlag:
            break;
    }
    return QString();
}

// An origin outside the listed cases also ends up as "local".
QString originName(BattlefrontOrigin origin) {
    switch (origin) {
        case BattlefrontOrigin::remote:
            return QStringLiteral("remote");
        case BattlefrontOrigin::replay:
            return QStringLiteral("replay");
        case BattlefrontOrigin::local:
            break;
    }
    return QStringLiteral("local");
}

// Without a record the keys from durationText to endText are absent, not blank, so readers must
// test hasRecord first. The pointers are used only during the call. setLevels passes no
// statistics, because rowValues adds them once they are measured.
QVariantMap localMapItem(const MapData& map, const GameRecord* record, const LevelStatistics* statistics) {
    const ShownLevel shown = shownLevel(map.level);
    QVariantMap m{{QStringLiteral("uuid"), map.uuid},
                  {QStringLiteral("level"), map.level},
                  {QStringLiteral("levelPrefixKey"), shown.prefixKey},
                  {QStringLiteral("shownLevel"), shown.number},
                  {QStringLiteral("mineCount"), map.mineCount},
                  {QStringLiteral("hasRecord"), record != nullptr},
                  {QStringLiteral("statusKey"), getRecordStatusText(record)},
                  {QStringLiteral("statusColor"), recordStatusColor(record)}};
    if (record) {
        const bool blind = record->miningMethod() == MiningMethod::blind;
        m.insert(QStringLiteral("durationText"), QString::number(record->durationSeconds()));
        m.insert(QStringLiteral("actionsText"), QString::number(record->totalActions()));
        m.insert(QStringLiteral("methodKey"), getRecordMiningMethodText(record->miningMethod()));
        m.insert(QStringLiteral("blind"), blind);
        m.insert(QStringLiteral("startText"), formatDateTime(record->startTime()));
        // A record that has not ended shows when it was last played.
        m.insert(QStringLiteral("endText"), formatDateTime(record->endTime().value_or(record->lastModifiedTime())));
    }
    if (statistics) m.insert(QStringLiteral("statistics"), statisticsItem(*statistics));
    return m;
}

// Only the first record brief is shown. Without one, the same keys are still present, with "-" for
// times and counts and empty strings for the nickname and the method, unlike localMapItem.
QVariantMap remoteMapItem(const MapBrief& map) {
    const ShownLevel shown = shownLevel(map.level);
    QVariantMap m{{QStringLiteral("uuid"), map.uuid},
                  {QStringLiteral("level"), map.level},
                  {QStringLiteral("levelPrefixKey"), shown.prefixKey},
                  {QStringLiteral("shownLevel"), shown.number},
                  {QStringLiteral("mineCount"), map.mineCount}};
    const GameRecordBrief* brief = map.gameRecordBriefs.empty() ? nullptr : &map.gameRecordBriefs.front();
    m.insert(QStringLiteral("hasRecord"), brief != nullptr);
    m.insert(QStringLiteral("nicknameShort"),
             brief ? shortNickname(brief->deviceBrief.nickname.value_or(QString())) : QString());
    m.insert(QStringLiteral("durationText"), brief ? QString::number(brief->durationSeconds) : QStringLiteral("-"));
    m.insert(QStringLiteral("actionsText"), brief ? QString::number(brief->totalActions) : QStringLiteral("-"));
    // Code 1 is flag; every other code is blind.
    const bool blind = brief && brief->miningMethod != code(MiningMethod::flag);
    m.insert(QStringLiteral("methodKey"),
             brief ? getRecordMiningMethodText(blind ? MiningMethod::blind : MiningMethod::flag) : QString());
    m.insert(QStringLiteral("blind"), blind);
    m.insert(QStringLiteral("startText"), brief ? formatDateTime(brief->startTime) : QStringLiteral("-"));
    m.insert(QStringLiteral("endText"), brief ? formatDateTime(brief->endTime) : QStringLiteral("-"));
    return m;
}

}  // namespace browser

// A role number is Qt::UserRole plus a position in the role list, so in the local list
// Qt::UserRole + 2 reads "description". Built-in roles such as Qt::DisplayRole give a negative
// column and an invalid value.
QVariant KeyedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const int column = role - Qt::UserRole;
    const QVariantList& values = _rows[std::size_t(index.row())].second;
    return column >= 0 && column < values.size() ? values.at(column) : QVariant();
}

// Rebuilds a row as a map by role name, for callers that cannot use role numbers. A row outside
// the list gives an empty map.
QVariantMap KeyedRowsModel::get(int row) const {
    QVariantMap out;
    if (row < 0 || row >= rowCount()) return out;
    const QVariantList& values = _rows[std::size_t(row)].second;
    for (auto it = _roleNames.begin(); it != _roleNames.end(); ++it)
        out.insert(QString::fromUtf8(it.value()), values.value(it.key() - Qt::UserRole));
    return out;
}

// A linear search; with duplicate keys the first row wins, and -1 means not found.
int KeyedRowsModel::indexOf(const QString& key) const {
    for (std::size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].first == key) return int(i);
    return -1;
}

// The order of names fixes the role numbers and must match the order of the values in every row.
// No signal is sent, so call it before a view is attached, as the constructors here do.
void KeyedRowsModel::setRoleNames(const QList<QByteArray>& names) {
    _roleNames.clear();
    for (int i = 0; i < names.size(); ++i) _roleNames.insert(Qt::UserRole + i, names.at(i));
}

// With the same keys in the same order, only rows whose values differ are replaced and announced,
// so views keep their delegates and scroll position. Any added, removed or moved key resets the
// model: a,b,c with a new b sends one dataChanged for row 1, while a,c sends a reset. After a
// reset countChanged is sent even if the count is equal.
void KeyedRowsModel::setRows(std::vector<std::pair<QString, QVariantList>> rows) {
    bool sameKeys = rows.size() == _rows.size();
    for (std::size_t i = 0; sameKeys && i < rows.size(); ++i) sameKeys = rows[i].first == _rows[i].first;
    if (sameKeys) {
        if (rows.empty()) return;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].second == _rows[i].second) continue;
            _rows[i] = std::move(rows[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    emit countChanged();
}

// Changes the values but keeps the key. Equal values send no signal, which spares the view
// needless redraws.
void KeyedRowsModel::setRowValues(int row, QVariantList values) {
    if (row < 0 || row >= rowCount() || _rows[std::size_t(row)].second == values) return;
    _rows[std::size_t(row)].second = std::move(values);
    emit dataChanged(index(row), index(row));
}

namespace {
// Looks up each role by name, so the result lines up with the role numbers. A role missing from
// the map becomes an invalid value, and a map key missing from the list is dropped, both without
// an error.
QVariantList valuesOf(const QVariantMap& row, const QList<QByteArray>& names) {
    QVariantList values;
    values.reserve(names.size());
    for (const QByteArray& n : names) values << row.value(QString::fromUtf8(n));
    return values;
}

// These lists define the role numbers and must name each key that rowOf writes. "selected" is not
// written by rowOf; the list setters add it.
const QList<QByteArray> kLocalRoles{"uuid",       "name",        "description", "locked",     "latestLevel", "levelKey",
                                    "shownLevel", "isCompleted", "statusKey",   "levelColor", "miningMark",  "origin",
                                    "synced",     "createdText", "updatedText", "selected"};
const QList<QByteArray> kLevelRoles{"level", "first", "branches", "branchCount"};
const QList<QByteArray> kRemoteRoles{"uuid",        "name",           "description", "rank",          "rankColor",
                                     "latestLevel", "shownLevel",     "nickname",    "nicknameShort", "isMe",
                                     "hasLocal",    "isParticipated", "localUuid",   "localOrigin",   "miningMark",
                                     "createdText", "updatedText",    "selected"};
}  // namespace

LocalBattlefrontListModel::LocalBattlefrontListModel(QObject* parent) : KeyedRowsModel(parent) {
    setRoleNames(kLocalRoles);
}

QVariantMap LocalBattlefrontListModel::rowOf(const Battlefront& b) {
    const browser::ShownLevel shown = browser::shownLevel(b.latestLevel);
    return {{QStringLiteral("uuid"), b.uuid},
            {QStringLiteral("name"), b.name},
            {QStringLiteral("description"), b.description.value_or(QString())},
            {QStringLiteral("locked"), b.locked},
            {QStringLiteral("latestLevel"), b.latestLevel},
            {QStringLiteral("levelKey"), shown.formatKey},
            {QStringLiteral("shownLevel"), shown.number},
            {QStringLiteral("isCompleted"), b.isCompleted},
            {QStringLiteral("statusKey"), getBattlefrontCompletionStatusText(b.isCompleted)},
            {QStringLiteral("levelColor"), browser::colorName(getBattlefrontColor(b))},
            {QStringLiteral("miningMark"), browser::miningMark(b.miningMethod)},
            {QStringLiteral("origin"), browser::originName(b.origin)},
            {QStringLiteral("synced"), b.lastSyncAt.has_value()},
            {QStringLiteral("createdText"), formatDateTime(b.createdAt)},
            {QStringLiteral("updatedText"), formatDateTime(b.lastUpdated)}};
}

// The selection is an ordinary row value, so moving it within an unchanged list updates two rows
// and does not reset the model. An empty selectedUuid selects nothing.
void LocalBattlefrontListModel::setBattlefronts(const std::vector<Battlefront>& list, const QString& selectedUuid) {
    std::vector<std::pair<QString, QVariantList>> rows;
    rows.reserve(list.size());
    for (const Battlefront& b : list) {
        QVariantMap row = rowOf(b);
        row.insert(QStringLiteral("selected"), !selectedUuid.isEmpty() && b.uuid == selectedUuid);
        rows.emplace_back(b.uuid, valuesOf(row, kLocalRoles));
    }
    KeyedRowsModel::setRows(std::move(rows));
}

LevelListModel::LevelListModel(QObject* parent) : KeyedRowsModel(parent) {
    setRoleNames(kLevelRoles);
    // An interval of 0 fires on each pass of the event loop, so slices alternate with input and
    // painting on the model's own thread. The timer repeats until it is stopped.
    _timer.setInterval(0);
    connect(&_timer, &QTimer::timeout, this, &LevelListModel::measureSlice);
}

namespace {
// Values follow the order of kLevelRoles. The first item must be taken out before counting: three
// maps give one first item and a branch count of 2.
QVariantList levelRow(int level, QVariantList items) {
    const QVariant first = items.isEmpty() ? QVariant() : items.takeFirst();
    const int branches = int(items.size());
    return {level, first, items, branches};
}
}  // namespace

namespace {
// A record as measured: its uuid, its last change, its length and its map.
QString versionKey(const MapData& map, const GameRecord& record) {
    return QStringLiteral("%1@%2/%3/%4/%5")
        .arg(record.uuid())
        .arg(record.lastModifiedTime().microsecondsSinceEpoch())
        .arg(record.actions().size())
        .arg(record.durationSeconds())
        .arg(map.uuid);
}
// The time is checked before each record, not during it, so one long record can exceed this
// budget.
constexpr int kSliceMs = 6;
constexpr qsizetype kMaxMeasured = 20000;
}  // namespace

// Builds rows from the highest level to the lowest, skipping levels without maps. The new queue
// replaces the old one, so pending work from an earlier call is dropped, while finished results
// stay in the cache and are not measured again.
void LevelListModel::setLevels(const std::map<int, std::vector<MapData>>& maps,
                               const std::map<QString, GameRecord>& records) {
    // Must come before the lookups below; clearing later would leave keys taken as measured
    // without a result or a queue entry.
    if (_measured.size() > kMaxMeasured) _measured.clear();  // bounds the memory of long sessions
    std::vector<Level> levels;
    std::deque<Pending> queue;
    QSet<QString> queued;
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        if (it->second.empty()) continue;
        Level level{.level = it->first};
        const GameRecord* newest = nullptr;
        for (const MapData& m : it->second) {
            const auto r = records.find(m.uuid);
            const GameRecord* record = r == records.end() ? nullptr : &r->second;
            level.items.push_back(browser::localMapItem(m, record));
            QString key;
            if (record && record->isCompleted()) {
                key = versionKey(m, *record);
                if (!_measured.contains(key) && !queued.contains(key)) {
                    queued.insert(key);
                    // levels.size() is the index this level gets when it is pushed after the loop,
                    // and also its row number, so measureSlice can use it for both.
                    queue.push_back(Pending{key, levels.size(), m, *record});
                }
            }
            // An empty key is stored too, because rowValues reads keys and items by the same
            // index.
            level.keys.push_back(key);
            // The level's newest record decides whether it counts as won, as zelvar-tool's
            // stats command counts it.
            if (record && (!newest || newest->lastModifiedTime().isBefore(record->lastModifiedTime()))) {
                newest = record;
                level.newestKey = key;
            }
        }
        levels.push_back(std::move(level));
    }
    _levels = std::move(levels);
    _queue = std::move(queue);
    std::vector<std::pair<QString, QVariantList>> rows;
    rows.reserve(_levels.size());
    for (const Level& level : _levels) rows.emplace_back(QString::number(level.level), rowValues(level));
    // Keys are level numbers, so new results or records within the same levels update cells
    // without a reset.
    KeyedRowsModel::setRows(std::move(rows));
    if (_queue.empty())
        _timer.stop();
    else
        _timer.start();
    // While work is queued this empties the totals, so sums of an earlier list are not shown
    // beside the new rows.
    updateTotals();
}

// Adds the cached measurement to a copy of each stored item. An item without a result, or with an
// empty key, is returned as it is, which lets the list appear before measuring ends.
QVariantList LevelListModel::rowValues(const Level& level) const {
    QVariantList items;
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        const auto found = _measured.constFind(level.keys[i]);
        if (found == _measured.constEnd()) {
            items << level.items[i];
        } else {
            QVariantMap item = level.items[i];
            item.insert(QStringLiteral("statistics"), found->item);
            // The game's own count, as its result dialog showed it (the record's total also
            // holds mode switches and presses).
            item.insert(QStringLiteral("actionsText"), QString::number(found->statistics.actions));
            items << item;
        }
    }
    return levelRow(level.level, std::move(items));
}

void LevelListModel::measure(const Pending& p) {
    const LevelStatistics s = measureLevel(p.map, p.record);
    _measured.insert(p.key, Measured{s, statisticsItem(s)});
}

// One slice of the measuring: the rows measured in it are updated as the slice ends.
void LevelListModel::measureSlice() {
    QElapsedTimer t;
    t.start();
    std::vector<std::size_t> rows;
    while (!_queue.empty() && t.elapsed() < kSliceMs) {
        measure(_queue.front());
        // Records of one level lie next to each other in the queue, so comparing with the last
        // entry is enough to list each row once: 0, 0, 1 becomes 0, 1.
        if (rows.empty() || rows.back() != _queue.front().row) rows.push_back(_queue.front().row);
        _queue.pop_front();
    }
    // Done after the loop so that a level with several records measured in this slice is rebuilt
    // and announced once.
    for (std::size_t row : rows) setRowValues(int(row), rowValues(_levels[row]));
    if (_queue.empty()) {
        _timer.stop();
        updateTotals();
    }
}

// Blocks until the queue is empty, without needing the event loop. The last slice stops the timer
// and publishes the totals.
void LevelListModel::measureAll() {
    while (!_queue.empty()) measureSlice();
}

// Sums the newest record of each level, and only where it was won: a level won earlier but lost in
// its newest record does not count. The totals are an empty map while measuring runs or when no
// level was won; the signal is sent in either case.
void LevelListModel::updateTotals() {
    QVariantMap totals;
    if (_queue.empty()) {
        std::vector<LevelStatistics> won;
        for (const Level& level : _levels)
            if (const auto newest = _measured.constFind(level.newestKey);
                newest != _measured.constEnd() && newest->statistics.won)
                won.push_back(newest->statistics);
        if (!won.empty()) {
            totals = statisticsItem(sumLevels(won));
            totals.insert(QStringLiteral("wonLevels"), int(won.size()));
        }
    }
    _totals = std::move(totals);
    emit totalsChanged();
}

// Remote levels carry no records to measure. Clearing the levels and the queue and stopping the
// timer keeps leftover local work from being written into these rows, and makes the totals empty.
void LevelListModel::setRemoteLevels(const std::map<int, std::vector<MapBrief>>& maps) {
    std::vector<std::pair<QString, QVariantList>> rows;
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        if (it->second.empty()) continue;
        QVariantList items;
        for (const MapBrief& m : it->second) items << browser::remoteMapItem(m);
        rows.emplace_back(QString::number(it->first), levelRow(it->first, std::move(items)));
    }
    KeyedRowsModel::setRows(std::move(rows));
    _levels.clear();
    _queue.clear();
    _timer.stop();
    updateTotals();
}

RemoteBattlefrontListModel::RemoteBattlefrontListModel(QObject* parent) : KeyedRowsModel(parent) {
    setRoleNames(kRemoteRoles);
}

// Optional values become 0 or an empty string, so rank 0 stands for no rank and an empty localUuid
// for no local copy. The shown level is always latestLevel plus one, 4 becoming 5, without the
// newbie distinction of the local rows.
QVariantMap RemoteBattlefrontListModel::rowOf(const RemoteBattlefront& r) {
    const QString nickname = r.deviceBrief.nickname.value_or(QString());
    return {{QStringLiteral("uuid"), r.uuid},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("description"), r.description.value_or(QString())},
            {QStringLiteral("rank"), r.rank.value_or(0)},
            {QStringLiteral("rankColor"), browser::rankColor(r.rank)},
            {QStringLiteral("latestLevel"), r.latestLevel},
            {QStringLiteral("shownLevel"), r.latestLevel + 1},
            {QStringLiteral("nickname"), nickname},
            {QStringLiteral("nicknameShort"), browser::shortNickname(nickname)},
            {QStringLiteral("isMe"), r.deviceBrief.isMe},
            {QStringLiteral("hasLocal"), r.localBattlefront.has_value()},
            {QStringLiteral("isParticipated"), r.isParticipated()},
            {QStringLiteral("localUuid"), r.localBattlefront ? r.localBattlefront->uuid : QString()},
            {QStringLiteral("localOrigin"),
             r.localBattlefront ? browser::originName(r.localBattlefront->origin) : QString()},
            {QStringLiteral("miningMark"), browser::miningMark(r.miningMethod)},
            {QStringLiteral("createdText"), r.createdAt ? formatDateTime(*r.createdAt) : QString()},
            {QStringLiteral("updatedText"), r.lastUpdated ? formatDateTime(*r.lastUpdated) : QString()}};
}

// Hides the base method of the same name, hence the qualified call at the end. The selection is
// compared with the remote uuid, not with that of the local copy.
void RemoteBattlefrontListModel::setRows(const std::vector<RemoteBattlefront>& list, const QString& selectedUuid) {
    std::vector<std::pair<QString, QVariantList>> rows;
    rows.reserve(list.size());
    for (const RemoteBattlefront& r : list) {
        QVariantMap row = rowOf(r);
        row.insert(QStringLiteral("selected"), !selectedUuid.isEmpty() && r.uuid == selectedUuid);
        rows.emplace_back(r.uuid, valuesOf(row, kRemoteRoles));
    }
    KeyedRowsModel::setRows(std::move(rows));
}

}  // namespace zelvar
