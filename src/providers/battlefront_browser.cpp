/*
 * Puts the battlefront state into list models and property maps for the interface, and turns the
 * interface's actions into asynchronous calls. A stateChanged signal refills the models and emits
 * changed(), while the getters read the current state. An action typically looks up its row by
 * uuid, starts a coroutine through startDetached() and answers later by a signal such as edited(),
 * removed() or notice(). Coroutines share the _alive flag with this object: they copy the pointer
 * before the first co_await and check it before emitting, since the object may be gone by then.
 * The notifier is held by reference and must outlive the browser and its running coroutines.
 */
#include "providers/battlefront_browser.h"

#include <algorithm>

#include "cloud/battlefronts_sync_service.h"
#include "cloud/cloud_service.h"
#include "core/util/app_config.h"
#include "core/util/async.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "providers/battlefront_notifier.h"
#include "providers/replay_link.h"

namespace zelvar {

namespace {
// Adapts the two services to BrowserCloud and accepts null for either: the queries then answer
// false or an empty text, and the tasks finish without doing anything.
class CloudServiceBrowserCloud final : public BrowserCloud {
public:
    CloudServiceBrowserCloud(std::shared_ptr<CloudService> cloud, std::shared_ptr<BattlefrontsSyncService> sync)
        : _cloud(std::move(cloud)), _sync(std::move(sync)) {}
    bool isDeviceRegistered() const override { return _cloud && _cloud->isDeviceRegistered(); }
    QString deviceNickname() const override { return _cloud ? _cloud->deviceNickname() : QString(); }
    QCoro::Task<> retryDeviceRegistration() override {
        // The local copy lives in the coroutine frame, so the service stays alive across the
        // suspension even if this adapter is destroyed meanwhile. The two tasks below do the same.
        if (auto cloud = _cloud) co_await cloud->retryDeviceRegistration();
    }
    QCoro::Task<> updateNicknameAsync(QString nickname) override {
        if (auto cloud = _cloud) co_await cloud->updateNicknameAsync(nickname);
    }
    QCoro::Task<> syncImmediately() override {
        if (auto sync = _sync) co_await sync->syncImmediately();
    }

private:
    std::shared_ptr<CloudService> _cloud;
    std::shared_ptr<BattlefrontsSyncService> _sync;
};
}  // namespace

std::shared_ptr<BrowserCloud> makeBrowserCloud(std::shared_ptr<CloudService> cloud,
                                               std::shared_ptr<BattlefrontsSyncService> sync) {
    return std::make_shared<CloudServiceBrowserCloud>(std::move(cloud), std::move(sync));
}

BattlefrontBrowser::BattlefrontBrowser(BattlefrontNotifier& state, std::shared_ptr<BrowserCloud> cloud, QObject* parent)
    : QObject(parent), _state(state), _cloud(std::move(cloud)) {
    connect(&_state, &BattlefrontNotifier::stateChanged, this, &BattlefrontBrowser::_rebuild);
    // Fills the models from the state as it already stands; the connection covers later changes.
    _rebuild();
}

// Suspended coroutines hold their own copy of the pointer, so they can still read false from it
// after this object is gone and then leave `this` alone.
BattlefrontBrowser::~BattlefrontBrowser() {
    *_alive = false;
}

// Silences running coroutines as the destructor does, but leaves the object and its connection to
// the state in place, so _rebuild() still emits changed().
void BattlefrontBrowser::detach() {
    *_alive = false;
}

// Refills the four models from one state before changed() goes out, so a reader that reacts to the
// signal finds them in agreement. A missing selection is passed on as an empty uuid, and a missing
// detail clears the remote levels so that those of the previous battlefront do not linger.
void BattlefrontBrowser::_rebuild() {
    const BattlefrontStateData& s = _state.state();
    _local.setBattlefronts(s.localBattlefronts, s.selectedLocal ? s.selectedLocal->uuid : QString());
    _levels.setLevels(s.battlefrontMaps, s.mapToRecords);
    _remote.setRows(s.remoteBattlefronts, s.selectedRemote ? s.selectedRemote->uuid : QString());
    if (s.selectedRemoteDetail)
        _remoteLevels.setRemoteLevels(s.selectedRemoteDetail->mapBriefs);
    else
        _remoteLevels.clear();
    emit changed();
}

bool BattlefrontBrowser::isLoadingLocal() const {
    return _state.state().isLoadingLocal;
}
bool BattlefrontBrowser::isLoadingRemote() const {
    return _state.state().isLoadingRemote;
}
bool BattlefrontBrowser::isLoadingRemoteDetail() const {
    return _state.state().isLoadingRemoteDetail;
}
QString BattlefrontBrowser::remoteError() const {
    return _state.state().remoteError.value_or(QString());
}
int BattlefrontBrowser::remoteTotal() const {
    return _state.state().remoteTotal;
}
bool BattlefrontBrowser::hasMorePages() const {
    // Page 1 of 3 gives true, page 3 of 3 gives false.
    return _state.state().remotePage < _state.state().remoteTotalPages;
}
bool BattlefrontBrowser::isDeviceRegistered() const {
    return _cloud && _cloud->isDeviceRegistered();
}
QString BattlefrontBrowser::deviceNickname() const {
    return _cloud ? _cloud->deviceNickname() : QString();
}

// Looks in the list first, because its entry is the fresher one, and falls back on the selection
// for a battlefront that is selected but not listed. The result is a copy, so the save methods can
// change it without touching the state.
std::optional<Battlefront> BattlefrontBrowser::_stored(const QString& uuid) const {
    const auto& list = _state.state().localBattlefronts;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Battlefront& b) { return b.uuid == uuid; });
    if (it != list.end()) return *it;
    const auto& selected = _state.state().selectedLocal;
    if (selected && selected->uuid == uuid) return selected;
    return std::nullopt;
}

std::optional<RemoteBattlefront> BattlefrontBrowser::_remoteRow(const QString& uuid) const {
    const auto& list = _state.state().remoteBattlefronts;
    const auto it = std::find_if(list.begin(), list.end(), [&](const RemoteBattlefront& r) { return r.uuid == uuid; });
    if (it != list.end()) return *it;
    const auto& selected = _state.state().selectedRemote;
    if (selected && selected->uuid == uuid) return selected;
    return std::nullopt;
}

// The card shows the stored values: the list's entry is replaced on every save, while the
// selection keeps the object that was selected.
QVariantMap BattlefrontBrowser::selectedLocal() const {
    const auto& selected = _state.state().selectedLocal;
    if (!selected) return {};
    const std::optional<Battlefront> current = _stored(selected->uuid);
    QVariantMap row = LocalBattlefrontListModel::rowOf(current.value_or(*selected));
    // Uses the stored entry like the rest of the row; with latestLevel 0 the flag is false even on
    // a registered device.
    row.insert(QStringLiteral("showSync"), current.value_or(*selected).latestLevel > 0 && isDeviceRegistered());
    return row;
}

bool BattlefrontBrowser::hasSelectedLocal() const {
    return _state.state().selectedLocal.has_value();
}

QVariantMap BattlefrontBrowser::selectedRemote() const {
    const auto& selected = _state.state().selectedRemote;
    if (!selected) return {};
    return RemoteBattlefrontListModel::rowOf(_remoteRow(selected->uuid).value_or(*selected));
}

bool BattlefrontBrowser::hasSelectedRemote() const {
    return _state.state().selectedRemote.has_value();
}

QVariantMap BattlefrontBrowser::remoteDetail() const {
    const auto& s = _state.state();
    if (!s.selectedRemoteDetail) return {};
    const RemoteBattlefrontDetail& d = *s.selectedRemoteDetail;
    // The rank comes from the selected row and not from the detail. Without a selection or a rank
    // the map holds 0, while rankColor() receives the empty optional itself. The level count below
    // is that of the model _rebuild() last filled.
    const std::optional<int> rank = s.selectedRemote ? s.selectedRemote->rank : std::nullopt;
    return {{QStringLiteral("uuid"), d.uuid},
            {QStringLiteral("name"), d.name},
            {QStringLiteral("nickname"), d.deviceBrief ? d.deviceBrief->nickname.value_or(QString()) : QString()},
            {QStringLiteral("description"), d.description.value_or(QString())},
            {QStringLiteral("rank"), rank.value_or(0)},
            {QStringLiteral("rankColor"), browser::rankColor(rank)},
            {QStringLiteral("levelCount"), _remoteLevels.count()}};
}

bool BattlefrontBrowser::hasRemoteDetail() const {
    return _state.state().selectedRemoteDetail.has_value();
}

void BattlefrontBrowser::selectLocal(const QString& uuid) {
    _state.selectLocalByUuid(uuid);
}

void BattlefrontBrowser::selectRemote(const QString& uuid, bool loadDetail) {
    _state.selectRemoteByUuid(uuid);
    if (loadDetail) _state.loadRemoteDetail(uuid);
}

void BattlefrontBrowser::loadRemoteDetail(const QString& uuid) {
    _state.loadRemoteDetail(uuid);
}
void BattlefrontBrowser::clearSelection() {
    _state.clearSelectionFromQml();
}
void BattlefrontBrowser::clearLocalSelection() {
    startDetached(_state.clearLocalSelection(), QStringLiteral("清除本地选择失败"));
}

void BattlefrontBrowser::saveName(const QString& uuid, const QString& text) {
    const std::optional<Battlefront> b = _stored(uuid);
    // A battlefront that is unknown or of remote origin cannot be renamed. The refusal is still
    // signalled, so whoever waits for edited() gets an answer.
    if (!b || b->origin == BattlefrontOrigin::remote) return emit edited(uuid, QStringLiteral("name"), false);
    const QString trimmed = text.trimmed();
    // An empty name brings the stored one back; an unchanged text stores nothing.
    if (trimmed.isEmpty()) return emit edited(uuid, QStringLiteral("name"), false);
    if (text == b->name) return emit edited(uuid, QStringLiteral("name"), true);
    // The trimmed text is what gets saved: ` North ` is stored as `North`.
    startDetached(_update(b->copyWith({.name = trimmed, .lastUpdated = now()}), QStringLiteral("name")),
                  QStringLiteral("保存战线名称失败"));
}

void BattlefrontBrowser::saveDescription(const QString& uuid, const QString& text) {
    const std::optional<Battlefront> b = _stored(uuid);
    if (!b || b->origin == BattlefrontOrigin::remote) return emit edited(uuid, QStringLiteral("description"), false);
    const QString trimmed = text.trimmed();
    // A missing description compares as an empty text, so blanks typed where there was no
    // description report success without a write.
    if (trimmed == b->description.value_or(QString())) return emit edited(uuid, QStringLiteral("description"), true);
    Battlefront next = *b;
    // An emptied text is stored as no description, not as an empty one, so later comparisons have
    // a single form of `none` to deal with.
    next.description = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    next.lastUpdated = now();
    startDetached(_update(next, QStringLiteral("description")), QStringLiteral("保存战线描述失败"));
}

void BattlefrontBrowser::toggleLock(const QString& uuid) {
    const std::optional<Battlefront> b = _stored(uuid);
    if (!b) return emit edited(uuid, QStringLiteral("locked"), false);
    // Unlike the name and the description, the lock can be switched whatever the battlefront's
    // origin.
    startDetached(_update(b->copyWith({.lastUpdated = now(), .locked = !b->locked}), QStringLiteral("locked")),
                  QStringLiteral("切换战线锁定失败"));
}

// Saves `next` and reports the outcome through edited(). The arguments are taken by value because
// the coroutine can outlast the caller's own objects. An exception is logged and leaves `ok`
// false, so a failed save is answered in the same way as a refused one.
QCoro::Task<> BattlefrontBrowser::_update(Battlefront next, QString field) {
    const std::shared_ptr<bool> alive = _alive;
    const QString uuid = next.uuid;
    bool ok = false;
    try {
        ok = co_await _state.updateLocalBattlefront(next);
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("更新战线失败: ") + failureText(e));
    }
    if (*alive) emit edited(uuid, field, ok);
}

// True when removing the battlefront means quitting it, by the same test that _remove() uses. An
// unknown uuid gives false.
bool BattlefrontBrowser::isQuit(const QString& uuid) const {
    const std::optional<Battlefront> b = _stored(uuid);
    return b && b->origin == BattlefrontOrigin::remote;
}

void BattlefrontBrowser::removeLocal(const QString& uuid) {
    const std::optional<Battlefront> b = _stored(uuid);
    if (!b) return emit removed(uuid, false, false);
    startDetached(_remove(*b), QStringLiteral("删除战线失败"));
}

// Works on its own copy, so name and uuid are still at hand for the signals once the entry has
// left the state. The origin decides between quitting and deleting, and the same `quit` later
// picks the notice.
QCoro::Task<> BattlefrontBrowser::_remove(Battlefront b) {
    const std::shared_ptr<bool> alive = _alive;
    const bool quit = b.origin == BattlefrontOrigin::remote;
    bool ok = false;
    try {
        ok = quit ? co_await _state.quitRemoteBattlefront(b) : co_await _state.deleteLocalBattlefront(b);
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("删除战线失败: ") + failureText(e));
    }
    if (!*alive) co_return;
    // Both a plain false and a logged exception arrive here. The notice goes out before removed(),
    // which follows on success and failure alike.
    if (!ok) {
        if (quit)
            emit notice(QStringLiteral("operationFailed"), b.name, QString(), QStringLiteral("orange"));
        else
            emit notice(QStringLiteral("battlefrontLockedCannotDelete"), b.name, QString(), QStringLiteral("orange"));
    }
    emit removed(b.uuid, quit, ok);
}

void BattlefrontBrowser::syncNow() {
    startDetached(_syncNow(), QStringLiteral("立即同步失败"));
}

QCoro::Task<> BattlefrontBrowser::_syncNow() {
    const std::shared_ptr<bool> alive = _alive;
    // The local pointer keeps the cloud adapter alive while the sync runs, even if the browser is
    // destroyed. Without a cloud the sync is skipped.
    if (const std::shared_ptr<BrowserCloud> cloud = _cloud) {
        try {
            co_await cloud->syncImmediately();
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("立即同步失败: ") + failureText(e));
        }
    }
    // Told in every case, so whoever waits for the run (the result dialog's replay link)
    // looks again and says what it finds.
    if (*alive) emit syncFinished();
}

QVariantMap BattlefrontBrowser::copyReplayLink(const QString& mapUuid) const {
    const auto& records = _state.state().mapToRecords;
    const auto found = records.find(mapUuid);
    if (found == records.end()) return {};
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function of the same name.
    return zelvar::copyReplayLink(found->second, AppConfig::current().apiBaseUrl);
}

void BattlefrontBrowser::loadMore() {
    _state.loadMoreRemote();
}
void BattlefrontBrowser::refreshRemote() {
    startDetached(_state.refreshRemote(), QStringLiteral("刷新远程战线失败"));
}
void BattlefrontBrowser::refreshLocal() {
    startDetached(_state.refreshLocal(), QStringLiteral("刷新本地战线失败"));
}

void BattlefrontBrowser::retryRemote() {
    startDetached(_retry(), QStringLiteral("重试加载远程战线失败"));
}

QCoro::Task<> BattlefrontBrowser::_retry() {
    const std::shared_ptr<bool> alive = _alive;
    // Taken before the first co_await, so the refresh can still run after the browser is gone;
    // reaching _state through `this` would then be invalid.
    BattlefrontNotifier& state = _state;
    // An unregistered device registers again whatever the failure's wording: the leaderboard
    // cannot load without it.
    if (_cloud && (retryNeedsRegistration(remoteError()) || !_cloud->isDeviceRegistered())) {
        const std::shared_ptr<BrowserCloud> cloud = _cloud;
        // An exception thrown here ends the coroutine before the refresh and passes on to
        // startDetached().
        co_await cloud->retryDeviceRegistration();
    }
    co_await state.refreshRemote();
    // Registration and nickname are read from _cloud and not from the state, so a change there is
    // announced here whether or not the refresh altered the state.
    if (*alive) emit changed();
}

bool BattlefrontBrowser::hasLocalCopy(const QString& uuid) const {
    const std::optional<RemoteBattlefront> r = _remoteRow(uuid);
    return r && r->localBattlefront.has_value();
}

void BattlefrontBrowser::download(const QString& uuid) {
    const std::optional<RemoteBattlefront> r = _remoteRow(uuid);
    if (!r) return;
    startDetached(_download(*r), QStringLiteral("下载战线失败"));
}

// Holds the row by value, since the state's list can be replaced during the download. A failed
// ownership check and a failed download both end as text in `failure`, so one place after the
// co_await turns them into a notice.
QCoro::Task<> BattlefrontBrowser::_download(RemoteBattlefront r) {
    const std::shared_ptr<bool> alive = _alive;
    QString failure;
    std::optional<Battlefront> result;
    try {
        // The button is only offered on the player's own rows.
        if (!r.deviceBrief.isMe) throw GeneralException(QStringLiteral("只能下载自己创建的战线"));
        result = co_await _state.downloadRemoteBattlefrontAll(r, BattlefrontOrigin::local);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // Past this point the code emits through `this`, so a browser that is gone or detached ends
    // the coroutine here. The download itself has already run to its end.
    if (!*alive) co_return;
    if (!failure.isEmpty()) {
        if (failure.contains(QStringLiteral("只能下载自己创建的远程战线")))
            emit notice(QStringLiteral("downloadMyOwnBattlefrontError"), r.name, failure, QStringLiteral("red"));
        else
            emit notice(QStringLiteral("getDownloadBattlefrontFailed"), r.name, failure, QStringLiteral("red"));
    } else if (result) {
        // Reached when the download gave a battlefront; an empty result without an exception
        // produces no notice.
        emit notice(QStringLiteral("getDownloadBattlefrontSuccess"), r.name, QString(), QStringLiteral("green"));
    }
}

void BattlefrontBrowser::replay(const QString& uuid) {
    const std::optional<RemoteBattlefront> r = _remoteRow(uuid);
    if (!r) return;
    // A row that already has a local copy is replayed from it at once, without a download.
    if (r->localBattlefront) return emit replayReady(r->localBattlefront->uuid);
    startDetached(_replay(*r), QStringLiteral("回放战线失败"));
}

// Downloads like _download(), but with the replay origin and without the check that the row is the
// player's own. Success is told by replayReady() with the uuid of the downloaded battlefront, not
// by a notice.
QCoro::Task<> BattlefrontBrowser::_replay(RemoteBattlefront r) {
    const std::shared_ptr<bool> alive = _alive;
    QString failure;
    std::optional<Battlefront> result;
    try {
        result = co_await _state.downloadRemoteBattlefrontAll(r, BattlefrontOrigin::replay);
        // An empty result is thrown as a failure, because the replayReady() at the end
        // dereferences `result`.
        if (!result) throw GeneralException(QStringLiteral("下载战线失败"));
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!*alive) co_return;
    if (!failure.isEmpty())
        emit notice(QStringLiteral("getReplayBattlefrontFailed"), r.name, failure, QStringLiteral("red"));
    else
        emit replayReady(result->uuid);
}

// The check answers at once: a returned key names what is wrong with the text, and nothing is
// started. An empty return means that the save has begun; its outcome follows as a notice.
QString BattlefrontBrowser::saveNickname(const QString& text) {
    const browser::NicknameCheck check = browser::checkNickname(text);
    if (!check.errorKey.isEmpty()) return check.errorKey;
    startDetached(_nickname(check.nickname), QStringLiteral("保存昵称失败"));
    return QString();
}

QCoro::Task<> BattlefrontBrowser::_nickname(QString nickname) {
    const std::shared_ptr<bool> alive = _alive;
    // Without a cloud the coroutine ends here and no notice is emitted.
    if (!_cloud) co_return;
    const std::shared_ptr<BrowserCloud> cloud = _cloud;
    BattlefrontNotifier& state = _state;
    QString failure;
    try {
        co_await cloud->updateNicknameAsync(nickname);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!failure.isEmpty()) {
        // The nickname lives on the web service: not saved there, it is not saved at all.
        if (*alive) emit notice(QStringLiteral("nicknameSaveFailed"), QString(), failure, QStringLiteral("red"));
        co_return;
    }
    // Sent as soon as the service has taken the nickname; a reload that fails afterwards does not
    // withdraw it.
    if (*alive) emit notice(QStringLiteral("nicknameSaved"), QString(), QString(), QStringLiteral("green"));
    // QCoro tasks start when they are called, so both reloads are under way before the first is
    // awaited.
    auto local = state.refreshLocal();
    auto remote = state.refreshRemote();
    try {
        // A failed local reload is caught and logged on its own, so the remote one is still
        // awaited.
        co_await local;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("刷新本地战线失败: ") + failureText(e));
    }
    // Not caught here: a failure passes on to startDetached(), and the final changed() is then
    // left out.
    co_await remote;
    if (*alive) emit changed();
}

}  // namespace zelvar
