#pragma once
// The battlefront lists as list models for the screens: the local battlefronts, the levels of
// the selected battlefront (highest first, each with its first map and its branch maps), the
// leaderboard rows and the levels of a remote battlefront's detail. Each model is rebuilt from
// the list state's snapshot; rows keep their identity when only their values change, so a view
// keeps its scroll position.
#include <QAbstractListModel>
#include <QHash>
#include <QTimer>
#include <QVariantMap>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "cloud/api/models/level_top.h"
#include "cloud/api/models/remote_battlefront_detail.h"
#include "core/records/battlefront.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "engine/game_statistics.h"

namespace zelvar {

// A level's statistics as the result dialog and the level list show them: the figures, and
// their texts: 3BV as "cleared/all" when the game ended before clearing it, clicks as
// "useful/all", 3BV/s with two decimals, efficiency in whole percent, "-" where there is
// nothing to divide by. The fractions carry no spaces, so that right-to-left text keeps them in
// reading order (a lone "/" between digits joins them into one number).
QVariantMap statisticsItem(const LevelStatistics& s);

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
// One local map with its latest record, as the level list shows it; `statistics`, the record's
// game measured, adds "statistics" (statisticsItem).
QVariantMap localMapItem(const MapData& map, const GameRecord* record, const LevelStatistics* statistics = nullptr);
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
    // New values of one row, in role order.
    void setRowValues(int row, QVariantList values);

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

// Levels from the highest down; levels with no maps are left out. Local maps with a finished
// record carry its statistics ("statistics", statisticsItem), and `totals` sums the won levels
// (a level counts when its newest record is a win) as statisticsItem plus "wonLevels"; it is
// empty for remote levels and while no level is won.
//
// Measuring replays every game, about a millisecond each, so a battlefront of hundreds of levels
// is shown at once without figures and measured afterwards in short slices on the event loop,
// the highest levels (the top of the list) first; rows gain their figures as they are measured
// and the totals appear when all are. Figures are kept per record version, so a list rebuilt
// for another reason shows them at once.
class LevelListModel : public KeyedRowsModel {
    Q_OBJECT
    Q_PROPERTY(QVariantMap totals READ totals NOTIFY totalsChanged)
    Q_PROPERTY(bool measuring READ measuring NOTIFY totalsChanged)
public:
    explicit LevelListModel(QObject* parent = nullptr);
    void setLevels(const std::map<int, std::vector<MapData>>& maps, const std::map<QString, GameRecord>& records);
    void setRemoteLevels(const std::map<int, std::vector<MapBrief>>& maps);
    void clear() { setRemoteLevels({}); }
    QVariantMap totals() const { return _totals; }
    bool measuring() const { return !_queue.empty(); }
    // Measures what is left at once (tests, tools).
    void measureAll();

signals:
    void totalsChanged();

private:
    struct Level {
        int level = 0;
        std::vector<QVariantMap> items;  // without statistics
        std::vector<QString> keys;       // per item: its finished record's version, or empty
        QString newestKey;               // the level's newest record, when finished
    };
    struct Pending {
        QString key;
        std::size_t row;  // in _levels
        MapData map;
        GameRecord record;
    };
    struct Measured {
        LevelStatistics statistics;
        QVariantMap item;  // statisticsItem(statistics)
    };
    void measure(const Pending& p);
    void measureSlice();
    QVariantList rowValues(const Level& level) const;
    void updateTotals();
    std::vector<Level> _levels;
    std::deque<Pending> _queue;
    QHash<QString, Measured> _measured;
    QTimer _timer;
    QVariantMap _totals;
};

class RemoteBattlefrontListModel : public KeyedRowsModel {
    Q_OBJECT
public:
    explicit RemoteBattlefrontListModel(QObject* parent = nullptr);
    void setRows(const std::vector<RemoteBattlefront>& list, const QString& selectedUuid);
    static QVariantMap rowOf(const RemoteBattlefront& r);
};

}  // namespace zelvar
