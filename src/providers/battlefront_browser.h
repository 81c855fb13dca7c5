#pragma once
// What the battlefront browser and the leaderboard panel read and do: the list state's
// snapshot as list models and card values, and the list state's operations (select, edit,
// lock, delete, quit, download, replay, paging, retry), with the device's registration and
// nickname and the immediate sync. It keeps no battlefront data of its own: every value is
// taken from the list state's snapshot whenever it changes.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "providers/battlefront_list_models.h"

namespace zelvar {

class BattlefrontNotifier;
class CloudService;
class BattlefrontsSyncService;

// The device's side of the cloud as the browser needs it.
class BrowserCloud {
public:
    virtual ~BrowserCloud() = default;
    virtual bool isDeviceRegistered() const = 0;
    virtual QString deviceNickname() const = 0;
    virtual QCoro::Task<> retryDeviceRegistration() = 0;
    // Fails only when the registration has failed.
    virtual QCoro::Task<> updateNicknameAsync(QString nickname) = 0;
    virtual QCoro::Task<> syncImmediately() = 0;
};

// Over the game's cloud service and sync service (either may be missing: then the device is
// never registered and nothing is synchronised).
std::shared_ptr<BrowserCloud> makeBrowserCloud(std::shared_ptr<CloudService> cloud,
                                               std::shared_ptr<BattlefrontsSyncService> sync);

class BattlefrontBrowser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* localModel READ localModel CONSTANT)
    Q_PROPERTY(QObject* levelModel READ levelModel CONSTANT)
    Q_PROPERTY(QObject* remoteModel READ remoteModel CONSTANT)
    Q_PROPERTY(QObject* remoteLevelModel READ remoteLevelModel CONSTANT)
    Q_PROPERTY(bool isLoadingLocal READ isLoadingLocal NOTIFY changed)
    Q_PROPERTY(bool isLoadingRemote READ isLoadingRemote NOTIFY changed)
    Q_PROPERTY(bool isLoadingRemoteDetail READ isLoadingRemoteDetail NOTIFY changed)
    Q_PROPERTY(QString remoteError READ remoteError NOTIFY changed)
    Q_PROPERTY(int remoteTotal READ remoteTotal NOTIFY changed)
    Q_PROPERTY(bool hasMorePages READ hasMorePages NOTIFY changed)
    Q_PROPERTY(bool isDeviceRegistered READ isDeviceRegistered NOTIFY changed)
    Q_PROPERTY(QString deviceNickname READ deviceNickname NOTIFY changed)
    Q_PROPERTY(QString deviceNicknameShort READ deviceNicknameShort NOTIFY changed)
    // The selected local battlefront as its list row (the stored values), empty when none.
    Q_PROPERTY(QVariantMap selectedLocal READ selectedLocal NOTIFY changed)
    Q_PROPERTY(bool hasSelectedLocal READ hasSelectedLocal NOTIFY changed)
    // The selected leaderboard row, empty when none.
    Q_PROPERTY(QVariantMap selectedRemote READ selectedRemote NOTIFY changed)
    Q_PROPERTY(bool hasSelectedRemote READ hasSelectedRemote NOTIFY changed)
    // The remote detail card: name, nickname, description, rank, rankColor; empty when none.
    Q_PROPERTY(QVariantMap remoteDetail READ remoteDetail NOTIFY changed)
    Q_PROPERTY(bool hasRemoteDetail READ hasRemoteDetail NOTIFY changed)
    Q_PROPERTY(int maxNicknameLength READ maxNicknameLength CONSTANT)
public:
    BattlefrontBrowser(BattlefrontNotifier& state, std::shared_ptr<BrowserCloud> cloud, QObject* parent = nullptr);
    ~BattlefrontBrowser() override;

    QObject* localModel() { return &_local; }
    QObject* levelModel() { return &_levels; }
    QObject* remoteModel() { return &_remote; }
    QObject* remoteLevelModel() { return &_remoteLevels; }
    const LocalBattlefrontListModel& locals() const { return _local; }
    const LevelListModel& levels() const { return _levels; }
    const RemoteBattlefrontListModel& remotes() const { return _remote; }
    const LevelListModel& remoteLevels() const { return _remoteLevels; }

    bool isLoadingLocal() const;
    bool isLoadingRemote() const;
    bool isLoadingRemoteDetail() const;
    QString remoteError() const;
    int remoteTotal() const;
    bool hasMorePages() const;
    bool isDeviceRegistered() const;
    QString deviceNickname() const;
    QString deviceNicknameShort() const { return browser::shortNickname(deviceNickname()); }
    QVariantMap selectedLocal() const;
    bool hasSelectedLocal() const;
    QVariantMap selectedRemote() const;
    bool hasSelectedRemote() const;
    QVariantMap remoteDetail() const;
    bool hasRemoteDetail() const;
    int maxNicknameLength() const { return browser::kMaxNicknameLength; }

    // Selection.
    Q_INVOKABLE void selectLocal(const QString& uuid);
    // With loadDetail the detail is asked for at once (the landscape layout).
    Q_INVOKABLE void selectRemote(const QString& uuid, bool loadDetail);
    Q_INVOKABLE void loadRemoteDetail(const QString& uuid);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void clearLocalSelection();

    // The editable card. Each answers through edited(uuid, field, ok).
    Q_INVOKABLE void saveName(const QString& uuid, const QString& text);
    Q_INVOKABLE void saveDescription(const QString& uuid, const QString& text);
    Q_INVOKABLE void toggleLock(const QString& uuid);
    // Quits a battlefront of origin remote, deletes any other; answers through removed().
    Q_INVOKABLE void removeLocal(const QString& uuid);
    Q_INVOKABLE bool isQuit(const QString& uuid) const;
    // A sync run now; syncFinished() when it has ended, whatever it did.
    Q_INVOKABLE void syncNow();
    // The "Copy replay link" action on a level list row: the latest record of this local map
    // (copyReplayLink of replay_link.h), or an empty map when the map has none.
    Q_INVOKABLE QVariantMap copyReplayLink(const QString& mapUuid) const;

    // The leaderboard panel.
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refreshRemote();
    Q_INVOKABLE void refreshLocal();
    // A new registration series first when the failure asks for it, then a reload.
    Q_INVOKABLE void retryRemote();
    // The player's own battlefront as a local one; answers through notice().
    Q_INVOKABLE void download(const QString& uuid);
    // The local copy at once (replayReady); without one, a replay copy is downloaded first.
    Q_INVOKABLE bool hasLocalCopy(const QString& uuid) const;
    Q_INVOKABLE void replay(const QString& uuid);
    // "" when the nickname is accepted and being saved, else the refusal's text key.
    Q_INVOKABLE QString saveNickname(const QString& text);

    // Later answers are dropped (the view is gone).
    Q_INVOKABLE void detach();

    // How a retry decides (the panel's rule).
    static bool retryNeedsRegistration(const QString& remoteError) {
        return browser::retryNeedsRegistration(remoteError);
    }

signals:
    void changed();
    void edited(const QString& uuid, const QString& field, bool ok);
    void removed(const QString& uuid, bool quit, bool ok);
    // A message for the message bar: a text key with its {name} and {error}, or with an empty
    // key the text itself in `error`; colour "red", "green" or "orange".
    void notice(const QString& key, const QString& name, const QString& error, const QString& colour);
    // Replay this local battlefront (its uuid).
    void replayReady(const QString& uuid);
    // Continue this local battlefront.
    void continueReady(const QString& uuid);
    void syncFinished();

private:
    void _rebuild();
    QCoro::Task<> _syncNow();
    std::optional<Battlefront> _stored(const QString& uuid) const;
    std::optional<RemoteBattlefront> _remoteRow(const QString& uuid) const;
    QCoro::Task<> _update(Battlefront next, QString field);
    QCoro::Task<> _remove(Battlefront b);
    QCoro::Task<> _retry();
    QCoro::Task<> _download(RemoteBattlefront r);
    QCoro::Task<> _replay(RemoteBattlefront r);
    QCoro::Task<> _nickname(QString nickname);

    BattlefrontNotifier& _state;
    std::shared_ptr<BrowserCloud> _cloud;
    LocalBattlefrontListModel _local;
    LevelListModel _levels;
    RemoteBattlefrontListModel _remote;
    LevelListModel _remoteLevels;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace zelvar
