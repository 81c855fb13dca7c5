#pragma once
// The battlefront lists as list models for the screens: the local battlefronts, the levels of
// the selected battlefront (highest first, each with its first map and its branch maps), the
// leaderboard rows and the levels of a remote battlefront's detail. Each model is rebuilt from
// the list state's snapshot; rows keep their identity when only their values change, so a view
// keeps its scroll position.
#include <QAbstractListModel>
#include <QVariantMap>
#include <map>
#include <optional>
#include <vector>

#include "cloud/api/models/level_top.h"
#include "cloud/api/models/remote_battlefront_detail.h"
#include "core/records/battlefront.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"

namespace zelvar {

// Small display rules of the browser and the leaderboard panel.
namespace browser {
// "#RRGGBB" (or "#AARRGGBB" when not opaque) of a 0xAARRGGBB colour.
QString colorName(std::uint32_t argb);
// A leaderboard rank's colour; a row without a rank counts as rank 0.
QString rankColor(std::optional<int> rank);
// A nickname longer than 6 characters: its first 6 and "..."; empty stays empty.
QString shortNickname(const QString& nickname);
// The level a player sees: "levelFormat"/"newbieLevelFormat" key and number.
struct ShownLevel {
    QString formatKey;  // levelFormat or newbieLevelFormat
    QString prefixKey;  // levelPrefix or newbieLevelPrefix
    int number = 0;
};
ShownLevel shownLevel(int level);
// The nickname dialog's check: the trimmed text, or the key of the refusal.
struct NicknameCheck {
    QString nickname;  // trimmed
    QString errorKey;  // empty when accepted: nicknameRequired or nicknameTooLong
};
NicknameCheck checkNickname(const QString& text);
constexpr int kMaxNicknameLength = 30;
// Whether a leaderboard failure asks for a new registration series before the reload.
bool retryNeedsRegistration(const QString& remoteError);
// A record's status colour (none: grey; won: green; lost: red; running: blue).
QString recordStatusColor(const GameRecord* record);
// A battlefront's mining method mark: "" (all flag), "red" (all blind), "grey" (some blind).
QString miningMark(BattlefrontMiningMethod method);
QString originName(BattlefrontOrigin origin);
// One local map with its latest record, as the level list shows it.
QVariantMap localMapItem(const MapData& map, const GameRecord* record);
// One remote map with its first record brief.
QVariantMap remoteMapItem(const MapBrief& map);
}  // namespace browser

// Rows that compare by a key: same keys in the same order update in place, else reset.
class KeyedRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return _roleNames; }
    int count() const { return int(_rows.size()); }
    // The row's values by role name (for tests and for the views' detail cards).
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int indexOf(const QString& key) const;

signals:
    void countChanged();

protected:
    void setRoleNames(const QList<QByteArray>& names);
    // Each row: its key and its values in role order.
    void setRows(std::vector<std::pair<QString, QVariantList>> rows);

private:
    QHash<int, QByteArray> _roleNames;
    std::vector<std::pair<QString, QVariantList>> _rows;
};

class LocalBattlefrontListModel : public KeyedRowsModel {
    Q_OBJECT
public:
    explicit LocalBattlefrontListModel(QObject* parent = nullptr);
    void setBattlefronts(const std::vector<Battlefront>& list, const QString& selectedUuid);
    static QVariantMap rowOf(const Battlefront& b);
};

// Levels from the highest down; levels with no maps are left out.
class LevelListModel : public KeyedRowsModel {
    Q_OBJECT
public:
    explicit LevelListModel(QObject* parent = nullptr);
    void setLevels(const std::map<int, std::vector<MapData>>& maps, const std::map<QString, GameRecord>& records);
    void setRemoteLevels(const std::map<int, std::vector<MapBrief>>& maps);
    void clear() { setRemoteLevels({}); }
};

class RemoteBattlefrontListModel : public KeyedRowsModel {
    Q_OBJECT
public:
    explicit RemoteBattlefrontListModel(QObject* parent = nullptr);
    void setRows(const std::vector<RemoteBattlefront>& list, const QString& selectedUuid);
    static QVariantMap rowOf(const RemoteBattlefront& r);
};

}  // namespace zelvar
