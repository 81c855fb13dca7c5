/*
 * Holds one state snapshot of the local battlefronts, the remote leaderboard, the selection and
 * the loading flags, and replaces it whole on each change, followed by stateChanged. The loaders
 * read the database or await the cloud, gather their results in local variables and publish them
 * together. A local and a remote battlefront are selected exclusively, so the selection helpers
 * clear one side when they set the other. Downloads copy a remote battlefront with its maps and
 * records into the database and link it to its leaderboard row. The functions at the end turn the
 * state into variants for QML and start the coroutines without awaiting them.
 */
#include "providers/battlefront_notifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>

#include "core/util/async.h"
#include "core/util/clock.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "storage/database_service.h"

namespace zelvar {

// A field left out of the changes keeps its old value. The remote detail and the remote error go
// through applyTo instead, because they need a third choice besides "keep" and "set": Clear
// empties them.
BattlefrontStateData BattlefrontStateData::copyWith(const Changes& c) const {
    BattlefrontStateData n = *this;
    if (c.localBattlefronts) n.localBattlefronts = *c.localBattlefronts;
    if (c.battlefrontMaps) n.battlefrontMaps = *c.battlefrontMaps;
    if (c.mapToRecords) n.mapToRecords = *c.mapToRecords;
    if (c.remoteBattlefronts) n.remoteBattlefronts = *c.remoteBattlefronts;
    n.selectedRemoteDetail = c.selectedRemoteDetail.applyTo(selectedRemoteDetail);
    // Selecting a remote battlefront drops the local one in the same copy, so listeners are not
    // shown both at once.
    if (c.selectedRemote) {
        n.selectedRemote = c.selectedRemote;
        n.selectedLocal.reset();
    }
    if (c.isLoadingLocal) n.isLoadingLocal = *c.isLoadingLocal;
    if (c.isLoadingRemote) n.isLoadingRemote = *c.isLoadingRemote;
    if (c.isLoadingRemoteDetail) n.isLoadingRemoteDetail = *c.isLoadingRemoteDetail;
    if (c.remotePage) n.remotePage = *c.remotePage;
    // The page size is fixed. loadRemoteBattlefronts computes ranks with the same 10, so the two
    // numbers have to change together.
    n.remoteLimit = 10;
    if (c.remoteTotal) n.remoteTotal = *c.remoteTotal;
    if (c.remoteTotalPages) n.remoteTotalPages = *c.remoteTotalPages;
    n.remoteError = c.remoteError.applyTo(remoteError);
    if (c.gameService) n.gameService = *c.gameService;
    // Reached only when the copied state already held both selections, since a remote one among
    // the changes has reset the local one above. The local selection wins.
    if (n.selectedLocal && n.selectedRemote) {
        debugPrint(QStringLiteral("copyWith最终验证失败: 仍然同时存在selectedLocal和selectedRemote！强制清除selectedRemote。"));
        n.selectedRemote.reset();
    }
    return n;
}

// The leaderboard is not requested directly here, because its first load has to wait for the
// device registration. No local load is started here either; a finished sync triggers a refresh
// through the callback.
BattlefrontNotifier::BattlefrontNotifier(DatabaseService& database, BattlefrontCloud& cloud, QObject* parent)
    : QObject(parent), _database(database), _cloud(cloud) {
    _cloud.setSyncCompleteCallback([this] { startDetached(refreshLocal(), QStringLiteral("刷新本地战线失败")); });
    startDetached(_delayedLoadRemoteOnInit(), QStringLiteral("初始远程战线加载失败"));
}

// The parameter is taken by value, so publish(_state) announces a copy and does not move the state
// out of itself. The state is replaced before the signal, so a directly connected slot already
// reads the new one.
void BattlefrontNotifier::publish(BattlefrontStateData next) {
    _state = std::move(next);
    emit stateChanged();
}

void BattlefrontNotifier::setGameService(GameService* game) { update({.gameService = game}); }

QCoro::Task<> BattlefrontNotifier::_delayedLoadRemoteOnInit() {
    if (_remoteInitStarted) co_return;
    // Set before the first co_await, so a second call made while the registration is still pending
    // returns at once.
    _remoteInitStarted = true;
    const bool registered = co_await _cloud.waitForDeviceRegistration();
    if (!registered) {
        debugPrint(QStringLiteral("设备注册最终失败，跳过初始远程战线加载"));
        // The leaderboard says so, and its retry registers again (the text asks for it).
        update({.remoteError = QStringLiteral("设备注册失败，无法加载排行榜")});
        co_return;
    }
    debugPrint(QStringLiteral("设备注册成功，开始加载远程战线"));
    co_await loadRemoteBattlefronts();
}

// The body never suspends; the final co_return only makes it a coroutine for its awaiting callers.
// On a failure the loading flag is lowered first and the exception then goes on to the caller.
QCoro::Task<> BattlefrontNotifier::loadLocalBattlefronts() {
    update({.isLoadingLocal = true});
    try {
        std::vector<Battlefront> list = _database.getNotReplayBattlefronts(true);
        // The leaderboard's links to local copies follow the store (a sync may have removed
        // replay copies).
        if (_relinkRemoteRows(_state)) publish(_state);
        // With no local selection the maps and records are emptied along with the new list. With
        // one, they are read again, so that list and levels arrive in the same publish.
        if (!_state.selectedLocal) {
            update({.localBattlefronts = std::move(list),
                    .battlefrontMaps = std::map<int, std::vector<MapData>>{},
                    .mapToRecords = std::map<QString, GameRecord>{},
                    .isLoadingLocal = false});
        } else {
            // A copy, because _loadBattlefrontMaps publishes a new state and so replaces the
            // object that a reference would point into.
            const Battlefront selected = *_state.selectedLocal;
            _loadBattlefrontMaps(selected, std::move(list));
        }
    } catch (...) {
        update({.isLoadingLocal = false});
        throw;
    }
    co_return;
}

// Nothing is published before the end, so a database read that throws leaves the shown list, maps
// and records as they were. The closing update also lowers isLoadingLocal, which the callers may
// have raised.
void BattlefrontNotifier::_loadBattlefrontMaps(const Battlefront& battlefront, std::vector<Battlefront> list) {
    std::map<int, std::vector<MapData>> byLevel;
    // A level's entry is created by its first map, so a level without maps has no entry, and the
    // std::map keeps the levels in ascending order.
    for (MapData& m : _database.getMapsByBattlefrontUuid(battlefront.uuid)) byLevel[m.level].push_back(std::move(m));
    std::map<QString, GameRecord> latest;
    for (auto& [level, maps] : byLevel) {
        // The earliest completed map first, then the other completed ones, then the rest in
        // store order; with nothing completed, by creation time.
        const bool anyCompleted = std::any_of(maps.begin(), maps.end(), [](const MapData& m) { return m.completedAt; });
        if (anyCompleted) {
            // With store order A (open), B (completed 12:00), C (completed 10:00), D (open), the
            // partition gives B, C, A, D and the sort below gives C, B, A, D. Both steps are
            // stable, so the open maps keep their store order.
            std::stable_partition(maps.begin(), maps.end(), [](const MapData& m) { return bool(m.completedAt); });
            // The end of the completed group, or maps.end() when all are completed. The sort has
            // to stop here because its comparison dereferences completedAt.
            const auto firstOpen = std::find_if(maps.begin(), maps.end(), [](const MapData& m) { return !m.completedAt; });
            std::stable_sort(maps.begin(), firstOpen, [](const MapData& a, const MapData& b) {
                return a.completedAt->isBefore(*b.completedAt);
            });
        } else {
            std::stable_sort(maps.begin(), maps.end(),
                             [](const MapData& a, const MapData& b) { return a.createdAt.isBefore(b.createdAt); });
        }
        for (const MapData& m : maps) {
            const std::vector<GameRecord> records = _database.getRecordsByMapUuid(m.uuid);
            // A map without records gets no entry, so a lookup by map uuid has to allow for a
            // missing one.
            if (records.empty()) continue;
            // On equal modification times max_element returns the first, so the record that comes
            // earlier in store order is kept.
            const auto newest = std::max_element(records.begin(), records.end(), [](const GameRecord& a, const GameRecord& b) {
                return a.lastModifiedTime().isBefore(b.lastModifiedTime());
            });
            latest.insert_or_assign(m.uuid, *newest);
        }
    }
    update({.localBattlefronts = std::move(list),
            .battlefrontMaps = std::move(byLevel),
            .mapToRecords = std::move(latest),
            .isLoadingLocal = false});
}

// With remotePage 3 and no page named, pages 1 to 3 are fetched and replace the list. With page 4
// and append, only page 4 is fetched and added to the rows already there. A named page without
// append replaces the list by that page alone. A standard exception ends up in remoteError and is
// not rethrown, so callers that await this carry on.
QCoro::Task<> BattlefrontNotifier::loadRemoteBattlefronts(std::optional<int> page, bool append) {
    const int requested = page.value_or(_state.remotePage);
    // A reload (no page named) after "load more" asks again for every loaded page from the
    // first, so the list keeps ranks 1 … N instead of starting at the last page's first rank.
    const int first = !page && !append ? 1 : requested;
    update({.isLoadingRemote = true, .remotePage = requested, .remoteError = Clear});
    try {
        // The rows are gathered here and published only after the last page, so a failure halfway
        // leaves the shown leaderboard untouched.
        std::vector<RemoteBattlefront> entries = append ? _state.remoteBattlefronts : std::vector<RemoteBattlefront>{};
        LevelTop top;
        for (int p = first; p <= requested; ++p) {
            top = co_await _cloud.getLevelTop(p);
            for (std::size_t i = 0; i < top.items.size(); ++i) {
                const RemoteBattlefront& item = top.items[i];
                // The stored battlefront takes precedence; the link that came with the item is
                // used only when the store has none.
                std::optional<Battlefront> local = _database.getBattlefront(item.uuid);
                if (!local) local = item.localBattlefront;
                // Ranks run on across pages: the third item of page 2 has i = 2 and gets (2 - 1) *
                // 10 + 2 + 1 = 13.
                entries.push_back(item.copyWith({.rank = (p - 1) * 10 + static_cast<int>(i) + 1, .localBattlefront = local}));
            }
            // Stops at the last page that the reply itself reports, so if the leaderboard has
            // shrunk from 5 pages to 2, a reload of 5 ends after page 2.
            if (p >= top.totalPages) break;
        }
        update({.remoteBattlefronts = std::move(entries),
                .isLoadingRemote = false,
                .remoteTotal = top.total,
                .remoteTotalPages = top.totalPages});
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        update({.isLoadingRemote = false, .remoteError = text});
        debugPrint(QStringLiteral("远程战线加载失败: ") + text);
    }
}

// Edits the given state without publishing, so it works on the current state as well as on a copy
// being prepared; the caller publishes. Only rows that already have a link are checked against the
// store: a changed battlefront is renewed and a missing one unlinked. A row without a link gets
// one from a leaderboard load or a download, not here.
bool BattlefrontNotifier::_relinkRemoteRows(BattlefrontStateData& state) const {
    bool changed = false;
    for (RemoteBattlefront& r : state.remoteBattlefronts) {
        if (!r.localBattlefront) continue;
        std::optional<Battlefront> stored = _database.getBattlefront(r.localBattlefront->uuid);
        if (stored == r.localBattlefront) continue;
        r.localBattlefront = std::move(stored);
        changed = true;
    }
    // The selected remote battlefront is a separate copy of its row, so it would keep the old link
    // unless it is taken again from the list.
    if (changed && state.selectedRemote) {
        const QString selected = state.selectedRemote->uuid;
        for (const RemoteBattlefront& r : state.remoteBattlefronts)
            if (r.uuid == selected) state.selectedRemote = r;
    }
    return changed;
}

// The two loads run one after the other. An exception from the local load passes through, and the
// leaderboard is then not requested.
QCoro::Task<> BattlefrontNotifier::refreshAll() {
    co_await loadLocalBattlefronts();
    co_await loadRemoteBattlefronts();
}

// Raises isLoadingLocal for the map load that has to follow; that load, or the caller on failure,
// lowers it again. All fields change in one copy, so listeners see a single step.
void BattlefrontNotifier::_selectLocalExclusively(const Battlefront& b) {
    BattlefrontStateData n = _state;
    n.selectedLocal = b;
    n.selectedRemote.reset();
    n.selectedRemoteDetail.reset();
    n.isLoadingLocal = true;
    n.isLoadingRemoteDetail = false;
    publish(std::move(n));
}

// The maps and records belong to a local selection, so they are emptied here too. An earlier
// detail is dropped, so that it is not shown under another remote battlefront.
void BattlefrontNotifier::_selectRemoteExclusively(const RemoteBattlefront& r) {
    BattlefrontStateData n = _state;
    n.battlefrontMaps.clear();
    n.mapToRecords.clear();
    n.selectedRemote = r;
    n.selectedLocal.reset();
    n.selectedRemoteDetail.reset();
    n.isLoadingRemoteDetail = false;
    publish(std::move(n));
}

void BattlefrontNotifier::_clearAllSelections() {
    BattlefrontStateData n = _state;
    n.battlefrontMaps.clear();
    n.mapToRecords.clear();
    n.selectedLocal.reset();
    n.selectedRemote.reset();
    n.selectedRemoteDetail.reset();
    n.isLoadingLocal = false;
    n.isLoadingRemoteDetail = false;
    publish(std::move(n));
}

// Unlike _clearAllSelections, this leaves the remote selection and its detail in place.
void BattlefrontNotifier::_clearLocalSelection() {
    BattlefrontStateData n = _state;
    n.battlefrontMaps.clear();
    n.mapToRecords.clear();
    n.selectedLocal.reset();
    n.isLoadingLocal = false;
    publish(std::move(n));
}

// Does nothing when this battlefront is already selected or while isLoadingLocal is raised, so a
// caller that has raised the flag itself must lower it first.
QCoro::Task<> BattlefrontNotifier::selectLocalBattlefront(Battlefront battlefront) {
    if ((_state.selectedLocal && _state.selectedLocal->uuid == battlefront.uuid) || _state.isLoadingLocal) co_return;
    _selectLocalExclusively(battlefront);
    try {
        _loadBattlefrontMaps(battlefront, _state.localBattlefronts);
    } catch (...) {
        update({.isLoadingLocal = false});
        throw;
    }
}

// Selecting the same battlefront again returns early and so keeps the detail already loaded for
// it.
void BattlefrontNotifier::selectRemoteBattlefront(const RemoteBattlefront& remote) {
    if (_state.selectedRemote && _state.selectedRemote->uuid == remote.uuid) return;
    _selectRemoteExclusively(remote);
}

QCoro::Task<> BattlefrontNotifier::loadRemoteBattlefrontDetail(QString uuid) {
    try {
        if (_state.selectedRemote && _state.selectedRemote->uuid == uuid) {
            // Selecting it again on purpose empties the old detail before the new request.
            // selectRemoteBattlefront would return early here.
            const RemoteBattlefront again = *_state.selectedRemote;
            _selectRemoteExclusively(again);
        } else {
            const auto& list = _state.remoteBattlefronts;
            const auto it = std::find_if(list.begin(), list.end(), [&](const RemoteBattlefront& r) { return r.uuid == uuid; });
            // Caught below in this same function: an unknown uuid ends as the text in remoteError,
            // with no request sent and the selection unchanged.
            if (it == list.end()) throw GeneralException(QStringLiteral("战线不存在"));
            const RemoteBattlefront found = *it;
            _selectRemoteExclusively(found);
        }
        update({.isLoadingRemoteDetail = true, .remoteError = Clear});
        const RemoteBattlefrontDetail detail = co_await _cloud.getRemoteBattlefrontDetail(uuid);
        update({.selectedRemoteDetail = detail, .isLoadingRemoteDetail = false});
    } catch (const std::exception& e) {
        update({.isLoadingRemoteDetail = false, .remoteError = failureText(e)});
    }
}

QCoro::Task<> BattlefrontNotifier::clearSelection() {
    _clearAllSelections();
    co_return;
}

QCoro::Task<> BattlefrontNotifier::clearLocalSelection() {
    _clearLocalSelection();
    co_return;
}

// False means that the battlefront is locked and nothing was touched. True stands for the deletion
// alone, since a failed leaderboard reload afterwards is reported through remoteError.
QCoro::Task<bool> BattlefrontNotifier::deleteLocalBattlefront(Battlefront battlefront) {
    if (battlefront.locked) co_return false;
    co_await _database.deleteBattlefront(battlefront.uuid);
    _clearLocalSelection();
    // The list without the row first: the leaderboard's reload may wait minutes for a server
    // that is down, and the row's buttons would act on a battlefront that is gone.
    std::vector<Battlefront> list = _state.localBattlefronts;
    std::erase_if(list, [&](const Battlefront& b) { return b.uuid == battlefront.uuid; });
    BattlefrontStateData n = _state;
    n.localBattlefronts = std::move(list);
    // Runs on the copy and after the deletion, so the missing list row and the renewed leaderboard
    // links appear in one publish.
    _relinkRemoteRows(n);
    publish(std::move(n));
    co_await loadRemoteBattlefronts();
    co_return true;
}

// Applies only to unlocked battlefronts whose origin is remote; for others it returns false before
// the store is touched.
QCoro::Task<bool> BattlefrontNotifier::quitRemoteBattlefront(Battlefront battlefront) {
    if (battlefront.origin != BattlefrontOrigin::remote || battlefront.locked) co_return false;
    co_await _database.deleteBattlefront(battlefront.uuid);
    if (_state.selectedLocal && _state.selectedLocal->uuid == battlefront.uuid) _clearLocalSelection();
    std::vector<Battlefront> list = _state.localBattlefronts;
    std::erase_if(list, [&](const Battlefront& b) { return b.uuid == battlefront.uuid; });
    update({.localBattlefronts = std::move(list)});

    std::vector<RemoteBattlefront> remotes = _state.remoteBattlefronts;
    for (auto& r : remotes)
        if (r.uuid == battlefront.uuid) r.localBattlefront.reset();
    // Copied after the update above, so it already contains the shortened local list. A copy taken
    // earlier would bring the deleted row back.
    BattlefrontStateData n = _state;
    // Copied and not moved, because the search below still reads remotes.
    n.remoteBattlefronts = remotes;
    if (n.selectedRemote) {
        const QString selected = n.selectedRemote->uuid;
        // The selection takes over the row without its link, or is cleared when the leaderboard no
        // longer has that row.
        const auto it = std::find_if(remotes.begin(), remotes.end(), [&](const RemoteBattlefront& r) { return r.uuid == selected; });
        if (it != remotes.end()) n.selectedRemote = *it;
        else n.selectedRemote.reset();
    }
    publish(std::move(n));
    co_await loadRemoteBattlefronts();
    co_return true;
}

// The store is written first, so a failing save leaves the shown list as it was. A battlefront
// that is not in the list is saved but not added to it.
QCoro::Task<bool> BattlefrontNotifier::updateLocalBattlefront(Battlefront battlefront) {
    co_await _database.saveBattlefront(battlefront);
    std::vector<Battlefront> list = _state.localBattlefronts;
    for (auto& b : list)
        if (b.uuid == battlefront.uuid) b = battlefront;
    if (_state.selectedLocal && _state.selectedLocal->uuid == battlefront.uuid) {
        _loadBattlefrontMaps(battlefront, std::move(list));
    } else {
        update({.localBattlefronts = std::move(list)});
    }
    co_return true;
}

// Writes the maps first, then the records and the battlefront last. downloadRemoteBattlefrontAll
// decides by the stored battlefront whether to download, so after a failure halfway the next
// attempt fetches everything again.
QCoro::Task<Battlefront> BattlefrontNotifier::_downloadAndSaveRemoteBattlefrontAll(QString uuid, BattlefrontOrigin origin) {
    try {
        const RemoteBattlefrontData data = co_await _cloud.getRemoteBattlefrontAll(uuid);
        // One time for the whole download, so the maps and records carry the same sync time.
        const DateTime t = now();
        Battlefront b{.uuid = data.uuid,
                      .name = data.name,
                      .description = data.description,
                      .createdAt = data.createdAt,
                      .lastUpdated = data.lastUpdated,
                      .latestLevel = data.latestLevel,
                      .isCompleted = true,
                      .locked = false,
                      .lastSyncAt = data.lastSyncAt.value_or(t),
                      .origin = origin,
                      .remoteLatestLevel = data.latestLevel,
                      .remoteDeviceNickname = data.deviceBrief ? data.deviceBrief->nickname : std::nullopt};
        // Counts the highest level that actually came with a map. If the data names level 12 but
        // its maps end at 9, latestLevel becomes 9 while remoteLatestLevel stays 12; without maps
        // it is 0.
        int maxLevel = 0;
        for (const MapData& m : data.maps) {
            MapData saved = m;
            saved.locked = false;
            saved.lastSyncAt = t;
            // Ties the map to the battlefront being saved, as _loadBattlefrontMaps finds maps by
            // this uuid.
            saved.battlefrontUuid = b.uuid;
            saved.spareFlag = false;
            maxLevel = std::max(maxLevel, saved.level);
            co_await _database.saveMap(saved);
        }
        for (const GameRecordData& r : data.gameRecords) {
            // Each downloaded record is stored as a completed win. Its modification time is that
            // of the download, not of the game, and that is the time _loadBattlefrontMaps compares
            // to find a map's newest record.
            const GameRecord record({.uuid = r.uuid,
                                     .mapUuid = r.mapUuid,
                                     .startTime = r.startTime,
                                     .endTime = r.endTime,
                                     .isCompleted = true,
                                     .isWin = true,
                                     .duration = std::chrono::seconds(r.durationSeconds),
                                     .actions = r.actions,
                                     .lastModifiedTime = t,
                                     .miningMethod = miningMethodFromCode(r.miningMethod),
                                     .locked = false,
                                     .lastSyncAt = t});
            co_await _database.saveRecord(record);
        }
        b.latestLevel = maxLevel;
        co_await _database.saveBattlefront(b);
        co_return b;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("下载并保存远程战线完整数据失败: ") + failureText(e));
        throw;
    }
}

// A battlefront not yet in the store is downloaded. A stored replay copy wanted as local only has
// its origin changed. In the other cases the stored one is returned as it is, without a request.
// Failures lower the flag and are rethrown.
QCoro::Task<std::optional<Battlefront>> BattlefrontNotifier::downloadRemoteBattlefrontAll(RemoteBattlefront remote,
                                                                                          BattlefrontOrigin origin) {
    update({.isLoadingLocal = true});
    try {
        const std::optional<Battlefront> stored = _database.getBattlefront(remote.uuid);
        if (!stored) {
            const Battlefront b = co_await _downloadAndSaveRemoteBattlefrontAll(remote.uuid, origin);
            // Read after the download, so leaderboard changes made while it was running are kept.
            std::vector<RemoteBattlefront> remotes = _state.remoteBattlefronts;
            bool found = false;
            for (auto& r : remotes)
                if (r.uuid == remote.uuid) {
                    r = r.copyWith({.localBattlefront = b});
                    found = true;
                }
            if (found) update({.remoteBattlefronts = std::move(remotes), .isLoadingLocal = false});
            else update({.isLoadingLocal = false});
            // A replay copy leaves the local list and the selection alone. For the others the list
            // is loaded first, which also leaves isLoadingLocal lowered; selectLocalBattlefront
            // would otherwise return without selecting.
            if (origin != BattlefrontOrigin::replay) {
                co_await loadLocalBattlefronts();
                co_await selectLocalBattlefront(b);
            }
            co_return b;
        }
        if (stored->origin == BattlefrontOrigin::replay && origin == BattlefrontOrigin::local) {
            const Battlefront local = stored->copyWith({.origin = BattlefrontOrigin::local});
            co_await _database.saveBattlefront(local);
            update({.isLoadingLocal = false});
            co_return local;
        }
        update({.isLoadingLocal = false});
        co_return stored;
    } catch (const std::exception& e) {
        update({.isLoadingLocal = false});
        debugPrint(QStringLiteral("下载自己创建的远程战线失败: ") + failureText(e));
        throw;
    }
}

namespace {
// QJsonDocument parses only an object or an array at the top in some Qt releases, so the value is
// wrapped first: 7 becomes [7] and is taken out again with at(0). Text that does not parse gives
// an empty array and so an invalid QVariant.
QVariant toVariant(const Json& j) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(Json::array({j}).dump())).array().at(0).toVariant();
}
template <typename T>
QVariantList listOf(const std::vector<T>& items) {
    QVariantList out;
    for (const auto& item : items) out << toVariant(item.toJson());
    return out;
}
// An empty optional becomes an empty map, so QML receives a map in both cases.
template <typename T>
QVariantMap mapOf(const std::optional<T>& item) {
    return item ? toVariant(item->toJson()).toMap() : QVariantMap{};
}
}  // namespace

// These getters convert the state anew on each call, through JSON text, so reading a long list
// repeatedly has a cost.
QVariantList BattlefrontNotifier::localBattlefrontsForQml() const { return listOf(_state.localBattlefronts); }
QVariantList BattlefrontNotifier::remoteBattlefrontsForQml() const { return listOf(_state.remoteBattlefronts); }
QVariantMap BattlefrontNotifier::selectedLocalForQml() const { return mapOf(_state.selectedLocal); }
QVariantMap BattlefrontNotifier::selectedRemoteForQml() const { return mapOf(_state.selectedRemote); }
QVariantMap BattlefrontNotifier::selectedRemoteDetailForQml() const { return mapOf(_state.selectedRemoteDetail); }

// The coroutine takes its battlefront by value, so it does not depend on the list element, which
// goes away when the state is replaced. An unknown uuid does nothing.
void BattlefrontNotifier::selectLocalByUuid(const QString& uuid) {
    for (const Battlefront& b : _state.localBattlefronts)
        if (b.uuid == uuid) return startDetached(selectLocalBattlefront(b), QStringLiteral("选择本地战线失败"));
}

// The row is a reference into the current state; it is copied into the new state before that
// replaces the old one, and the loop ends with the call.
void BattlefrontNotifier::selectRemoteByUuid(const QString& uuid) {
    for (const RemoteBattlefront& r : _state.remoteBattlefronts)
        if (r.uuid == uuid) return selectRemoteBattlefront(r);
}

void BattlefrontNotifier::loadRemoteDetail(const QString& uuid) {
    startDetached(loadRemoteBattlefrontDetail(uuid), QStringLiteral("加载远程战线详情失败"));
}

// With remotePage 2 this asks for page 3 and appends its rows as ranks 21 to 30.
void BattlefrontNotifier::loadMoreRemote() {
    startDetached(loadRemoteBattlefronts(_state.remotePage + 1, true), QStringLiteral("加载更多远程战线失败"));
}

void BattlefrontNotifier::refreshAllFromQml() { startDetached(refreshAll(), QStringLiteral("刷新战线失败")); }

void BattlefrontNotifier::clearSelectionFromQml() { startDetached(clearSelection(), QStringLiteral("清除选择失败")); }

}  // namespace zelvar
