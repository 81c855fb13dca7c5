/*
 * Holds one BattlefrontStateData value for the home screen and offers the coroutines that load,
 * select, download and delete battlefronts. A small change is written as a Changes value and goes
 * through update, which copies the current snapshot with it and hands the result to publish;
 * larger edits build a snapshot themselves. QML reads the snapshot through properties that share
 * the stateChanged signal, and starts work through the invokable methods, which return nothing to
 * wait for. BattlefrontCloud is the abstract side of the cloud service, so the holder depends on
 * five calls and not on the service class.
 */
#pragma once
// The state behind the home screen: the local battlefronts with the maps and latest records of
// the selected one, the loaded leaderboard pages, the selected remote battlefront and its
// detail. Every change publishes a whole new immutable snapshot.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/records/battlefront.h"
#include "core/records/clearable.h"
#include "core/records/game_record.h"
#include "core/records/map_data.h"
#include "cloud/api/models/level_top.h"
#include "cloud/api/models/remote_battlefront_data.h"
#include "cloud/api/models/remote_battlefront_detail.h"

namespace zelvar {

class DatabaseService;
class GameService;

// A plain value that can be copied and edited freely before it is published. The defaults describe
// a leaderboard that has not been loaded: page 1, no rows, both totals 0. gameService is a raw
// pointer that starts null and is not deleted with the snapshot.
struct BattlefrontStateData {
    std::vector<Battlefront> localBattlefronts;
    std::map<int, std::vector<MapData>> battlefrontMaps;  // by level; see _loadBattlefrontMaps for the order
    std::map<QString, GameRecord> mapToRecords;          // latest record of each map
    std::vector<RemoteBattlefront> remoteBattlefronts;
    std::optional<RemoteBattlefrontDetail> selectedRemoteDetail;
    // Changes has no field for this one, so it has to be set on a copy of the state that is then
    // passed to publish.
    std::optional<Battlefront> selectedLocal;
    std::optional<RemoteBattlefront> selectedRemote;
    // Each kind of load has its own flag, so the local list, the leaderboard and a detail can load
    // at the same time and one that ends does not hide another still running.
    bool isLoadingLocal = false;
    bool isLoadingRemote = false;
    bool isLoadingRemoteDetail = false;
    int remotePage = 1;
    int remoteLimit = 10;
    int remoteTotal = 0;
    int remoteTotalPages = 0;
    std::optional<QString> remoteError;
    GameService* gameService = nullptr;

    // Every field but selectedLocal. A given value replaces the current one; selectedRemote
    // given clears selectedLocal. selectedRemoteDetail and remoteError can be cleared with Clear.
    // remoteLimit is ignored: the copy always holds 10.
    struct Changes {
        // An optional that holds an empty vector empties the list, while nullopt leaves the list
        // as it was. Code that resets a list must therefore pass the empty vector explicitly.
        std::optional<std::vector<Battlefront>> localBattlefronts{};
        std::optional<std::map<int, std::vector<MapData>>> battlefrontMaps{};
        std::optional<std::map<QString, GameRecord>> mapToRecords{};
        std::optional<std::vector<RemoteBattlefront>> remoteBattlefronts{};
        // The target field is itself optional, so a plain optional here could not tell "leave it"
        // from "set it to nothing"; Clearable carries that third case.
        Clearable<RemoteBattlefrontDetail> selectedRemoteDetail{};
        // A plain optional, so a change can select another remote battlefront but cannot deselect
        // one. Deselecting needs a direct edit of a snapshot.
        std::optional<RemoteBattlefront> selectedRemote{};
        std::optional<bool> isLoadingLocal{};
        std::optional<bool> isLoadingRemote{};
        std::optional<bool> isLoadingRemoteDetail{};
        std::optional<int> remotePage{};
        std::optional<int> remoteLimit{};
        std::optional<int> remoteTotal{};
        std::optional<int> remoteTotalPages{};
        Clearable<QString> remoteError{};
        // Two levels of "nothing": nullopt keeps the current pointer, while a given null pointer
        // replaces it with null.
        std::optional<GameService*> gameService{};
    };
    BattlefrontStateData copyWith(const Changes& c) const;
};

// What the holder needs from the cloud service.
class BattlefrontCloud {
public:
    virtual ~BattlefrontCloud() = default;
    virtual QCoro::Task<bool> waitForDeviceRegistration() = 0;
    virtual void setSyncCompleteCallback(std::function<void()> callback) = 0;
    virtual QCoro::Task<LevelTop> getLevelTop(int page) = 0;
    // The uuid is taken by value because a coroutine keeps its parameters in its own frame; a
    // reference could dangle once the caller goes on while the task is suspended.
    virtual QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString uuid) = 0;
    virtual QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString uuid) = 0;
};

class BattlefrontNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoadingLocal READ isLoadingLocal NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingRemote READ isLoadingRemote NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingRemoteDetail READ isLoadingRemoteDetail NOTIFY stateChanged)
    Q_PROPERTY(int remotePage READ remotePage NOTIFY stateChanged)
    Q_PROPERTY(int remoteTotal READ remoteTotal NOTIFY stateChanged)
    Q_PROPERTY(int remoteTotalPages READ remoteTotalPages NOTIFY stateChanged)
    Q_PROPERTY(QString remoteError READ remoteErrorText NOTIFY stateChanged)
    Q_PROPERTY(int localCount READ localCount NOTIFY stateChanged)
    Q_PROPERTY(int remoteCount READ remoteCount NOTIFY stateChanged)
    // The snapshot for QML, records in their JSON forms.
    Q_PROPERTY(QVariantList localBattlefronts READ localBattlefrontsForQml NOTIFY stateChanged)
    Q_PROPERTY(QVariantList remoteBattlefronts READ remoteBattlefrontsForQml NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap selectedLocal READ selectedLocalForQml NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap selectedRemote READ selectedRemoteForQml NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap selectedRemoteDetail READ selectedRemoteDetailForQml NOTIFY stateChanged)
public:
    BattlefrontNotifier(DatabaseService& database, BattlefrontCloud& cloud, QObject* parent = nullptr);

    // Refers to the live member, not to a frozen copy. Code that needs the same values before and
    // after a co_await must copy the state first, since another operation may publish meanwhile.
    const BattlefrontStateData& state() const { return _state; }
    void setGameService(GameService* game);

    QCoro::Task<> loadLocalBattlefronts();
    QCoro::Task<> refreshLocal() { return loadLocalBattlefronts(); }
    QCoro::Task<> loadRemoteBattlefronts(std::optional<int> page = std::nullopt, bool append = false);
    // Passes neither a page nor append, so it relies on the defaults of loadRemoteBattlefronts: no
    // page named, and append false.
    QCoro::Task<> refreshRemote() { return loadRemoteBattlefronts(); }
    QCoro::Task<> refreshAll();
    QCoro::Task<> selectLocalBattlefront(Battlefront battlefront);
    void selectRemoteBattlefront(const RemoteBattlefront& remote);
    QCoro::Task<> loadRemoteBattlefrontDetail(QString uuid);
    QCoro::Task<> clearSelection();
    QCoro::Task<> clearLocalSelection();
    QCoro::Task<bool> deleteLocalBattlefront(Battlefront battlefront);
    QCoro::Task<bool> quitRemoteBattlefront(Battlefront battlefront);
    QCoro::Task<bool> updateLocalBattlefront(Battlefront battlefront);
    QCoro::Task<std::optional<Battlefront>> downloadRemoteBattlefrontAll(RemoteBattlefront remote,
                                                                         BattlefrontOrigin origin);

    bool isLoadingLocal() const { return _state.isLoadingLocal; }
    bool isLoadingRemote() const { return _state.isLoadingRemote; }
    bool isLoadingRemoteDetail() const { return _state.isLoadingRemoteDetail; }
    int remotePage() const { return _state.remotePage; }
    int remoteTotal() const { return _state.remoteTotal; }
    int remoteTotalPages() const { return _state.remoteTotalPages; }
    // QML has no form for an absent QString, so no error reads as an empty string.
    QString remoteErrorText() const { return _state.remoteError.value_or(QString()); }
    int localCount() const { return static_cast<int>(_state.localBattlefronts.size()); }
    // Counts the rows held in the snapshot. It is independent of remoteTotal, a field of its own,
    // and the two can differ while only some pages are loaded.
    int remoteCount() const { return static_cast<int>(_state.remoteBattlefronts.size()); }
    QVariantList localBattlefrontsForQml() const;
    QVariantList remoteBattlefrontsForQml() const;
    QVariantMap selectedLocalForQml() const;  // empty when nothing is selected
    QVariantMap selectedRemoteForQml() const;
    QVariantMap selectedRemoteDetailForQml() const;

    // The operations for QML, by uuid; failures are logged.
    Q_INVOKABLE void selectLocalByUuid(const QString& uuid);
    // QML gets no task back from this or the other invokables, so it learns the outcome from the
    // properties.
    Q_INVOKABLE void selectRemoteByUuid(const QString& uuid);
    Q_INVOKABLE void loadRemoteDetail(const QString& uuid);
    Q_INVOKABLE void loadMoreRemote();
    Q_INVOKABLE void refreshAllFromQml();
    Q_INVOKABLE void clearSelectionFromQml();

signals:
    // The notify signal of every property above, so one emission makes QML read all bound
    // properties again, whichever field changed.
    void stateChanged();

private:
    void publish(BattlefrontStateData next);
    // Starts from _state as it is at the moment of the call. After a co_await this keeps what
    // other operations published in between, where publishing a copy taken before the wait would
    // undo it.
    void update(const BattlefrontStateData::Changes& c) { publish(_state.copyWith(c)); }
    // Points the leaderboard rows' local copies at what the store holds now (a removed copy is
    // dropped); true when a row changed.
    bool _relinkRemoteRows(BattlefrontStateData& state) const;
    void _selectLocalExclusively(const Battlefront& b);
    void _selectRemoteExclusively(const RemoteBattlefront& r);
    void _clearLocalSelection();
    void _clearAllSelections();
    QCoro::Task<> _delayedLoadRemoteOnInit();
    void _loadBattlefrontMaps(const Battlefront& battlefront, std::vector<Battlefront> list);
    QCoro::Task<Battlefront> _downloadAndSaveRemoteBattlefrontAll(QString uuid, BattlefrontOrigin origin);

    // Both services are held by reference: they must outlive this object and any of its tasks that
    // are still suspended.
    DatabaseService& _database;
    BattlefrontCloud& _cloud;
    BattlefrontStateData _state;
    bool _remoteInitStarted = false;
};

}  // namespace zelvar
