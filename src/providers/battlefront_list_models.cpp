#include "providers/battlefront_list_models.h"

#include "core/records/board.h"
#include "core/records/display_helpers.h"

namespace zelvar {
namespace browser {

QString colorName(std::uint32_t argb) {
    const bool opaque = (argb >> 24) == 0xFFu;
    return QStringLiteral("#") +
           QStringLiteral("%1").arg(opaque ? argb & 0xFFFFFFu : argb, opaque ? 6 : 8, 16, QLatin1Char('0'));
}

QString rankColor(std::optional<int> rank) {
    return colorName(getRankColor(rank.value_or(0)));
}

QString shortNickname(const QString& nickname) {
    return limitText(nickname);
}

ShownLevel shownLevel(int level) {
    if (isNewbieLevel(level))
        return {QStringLiteral("newbieLevelFormat"), QStringLiteral("newbieLevelPrefix"), displayLevel(level)};
    return {QStringLiteral("levelFormat"), QStringLiteral("levelPrefix"), displayLevel(level)};
}

NicknameCheck checkNickname(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {trimmed, QStringLiteral("nicknameRequired")};
    if (trimmed.size() > kMaxNicknameLength) return {trimmed, QStringLiteral("nicknameTooLong")};
    return {trimmed, QString()};
}

bool retryNeedsRegistration(const QString& remoteError) {
    for (const char* mark : {"设备注册失败", "网络请求失败", "SocketException", "Status: 0"})
        if (remoteError.contains(QString::fromUtf8(mark))) return true;
    return false;
}

QString recordStatusColor(const GameRecord* record) {
    if (!record) return QStringLiteral("#9e9e9e");
    if (!record->isCompleted()) return QStringLiteral("#2196f3");
    return record->isWin() ? QStringLiteral("#4caf50") : QStringLiteral("#f44336");
}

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

QVariantMap localMapItem(const MapData& map, const GameRecord* record) {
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
    return m;
}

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

QVariant KeyedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const int column = role - Qt::UserRole;
    const QVariantList& values = _rows[std::size_t(index.row())].second;
    return column >= 0 && column < values.size() ? values.at(column) : QVariant();
}

QVariantMap KeyedRowsModel::get(int row) const {
    QVariantMap out;
    if (row < 0 || row >= rowCount()) return out;
    const QVariantList& values = _rows[std::size_t(row)].second;
    for (auto it = _roleNames.begin(); it != _roleNames.end(); ++it)
        out.insert(QString::fromUtf8(it.value()), values.value(it.key() - Qt::UserRole));
    return out;
}

int KeyedRowsModel::indexOf(const QString& key) const {
    for (std::size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].first == key) return int(i);
    return -1;
}

void KeyedRowsModel::setRoleNames(const QList<QByteArray>& names) {
    _roleNames.clear();
    for (int i = 0; i < names.size(); ++i) _roleNames.insert(Qt::UserRole + i, names.at(i));
}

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

namespace {
QVariantList valuesOf(const QVariantMap& row, const QList<QByteArray>& names) {
    QVariantList values;
    values.reserve(names.size());
    for (const QByteArray& n : names) values << row.value(QString::fromUtf8(n));
    return values;
}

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
}

namespace {
QVariantList levelRow(int level, QVariantList items) {
    const QVariant first = items.isEmpty() ? QVariant() : items.takeFirst();
    const int branches = int(items.size());
    return {level, first, items, branches};
}
}  // namespace

void LevelListModel::setLevels(const std::map<int, std::vector<MapData>>& maps,
                               const std::map<QString, GameRecord>& records) {
    std::vector<std::pair<QString, QVariantList>> rows;
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        if (it->second.empty()) continue;
        QVariantList items;
        for (const MapData& m : it->second) {
            const auto r = records.find(m.uuid);
            items << browser::localMapItem(m, r == records.end() ? nullptr : &r->second);
        }
        rows.emplace_back(QString::number(it->first), levelRow(it->first, std::move(items)));
    }
    KeyedRowsModel::setRows(std::move(rows));
}

void LevelListModel::setRemoteLevels(const std::map<int, std::vector<MapBrief>>& maps) {
    std::vector<std::pair<QString, QVariantList>> rows;
    for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
        if (it->second.empty()) continue;
        QVariantList items;
        for (const MapBrief& m : it->second) items << browser::remoteMapItem(m);
        rows.emplace_back(QString::number(it->first), levelRow(it->first, std::move(items)));
    }
    KeyedRowsModel::setRows(std::move(rows));
}

RemoteBattlefrontListModel::RemoteBattlefrontListModel(QObject* parent) : KeyedRowsModel(parent) {
    setRoleNames(kRemoteRoles);
}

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
