#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include "ui_harness.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>

#include "core/util/app_config.h"
#include "core/util/uuid_generator.h"
#include "store/record_codecs.h"

namespace zelvar::testing {

// Cells are stored row by row: on a board 16 wide, (14, 28) is index 28 * 16 + 14 = 462. The pairs
// must be on the board and distinct, since the index is not checked and mineCount is the length of
// the list. The first click is only recorded; it never moves a mine.
MapData layoutMap(const std::vector<std::pair<int, int>>& mines, const QString& battlefrontUuid, int level, int x,
                  int y, const std::optional<QString>& previous) {
    std::vector<bool> cells(kBoardWidth * kBoardHeight, false);
    for (auto [mx, my] : mines) cells[static_cast<std::size_t>(my * kBoardWidth + mx)] = true;
    return MapData{.uuid = UuidGenerator::generateV4(),
                   .bitmapBase64 = MapData::encodeBitmapBase64(cells, kBoardWidth, kBoardHeight),
                   .mineCount = static_cast<int>(mines.size()),
                   .createdAt = now(),
                   .level = level,
                   .firstClickX = x,
                   .firstClickY = y,
                   .previousMapUuid = previous,
                   .battlefrontUuid = battlefrontUuid};
}

UiHarness::UiHarness(QObject* parent) : QObject(parent), _store(std::make_unique<Store>()) {
    _store->setDirectory(_dir.path());
    registerRecordCodecs(*_store);
    const QByteArray key(32, '\x3c');
    for (const char* name : {"maps", "records", "settings", "battlefronts", "update_prefs"})
        _store->openBoxNow(QString::fromLatin1(name), key);
    _db = std::make_unique<DatabaseServiceImpl>(*_store);
    _rootDb = std::make_unique<DatabaseServiceImpl>(*_store);
    QCoro::waitFor(_db->initialize());
    _settings = std::make_unique<UserSettingsNotifier>(*_rootDb);
    QCoro::waitFor(_settings->initialize());
    // Pins the texts to English so that expected strings do not depend on the machine's locale.
    _texts.setSystemLocale(AppLocale{QStringLiteral("en"), {}, {}});
    // These three mines shut off the corner cell (15, 29), so a 16 by 30 board is won with two
    // clicks, (0, 0) and (15, 29).
    _mines = {{14, 28}, {15, 28}, {14, 29}};
}

UiHarness::~UiHarness() {
    AppLocalizations::setOverrideLanguageCode(QString());
    // makeHome makes this harness's own scheduler the current one; the pointer must be withdrawn
    // before that member is destroyed.
    setCurrentScheduler(nullptr);
    // From here on users go before what they use: home page before its notifier, controller before
    // game, services before the store.
    _home.reset();
    _battlefronts.reset();
    _brokenDb.reset();
    if (_game) _game->stopGameTimer();
    _controller.reset();
    _game.reset();
    _settings.reset();
    _rootDb.reset();
    _db.reset();
    _store.reset();
}

// Replaces the whole list; entries that are not pairs are skipped, and an empty list means a board
// without mines. A map already made keeps its mines.
void UiHarness::setMines(const QVariantList& cells) {
    _mines.clear();
    for (const QVariant& c : cells) {
        const QVariantList xy = c.toList();
        if (xy.size() == 2) _mines.emplace_back(xy[0].toInt(), xy[1].toInt());
    }
}

void UiHarness::newGame(bool newbie, const QString& name) {
    if (_game) _game->stopGameTimer();
    // The controller refers to the game, so it has to go first.
    _controller.reset();
    _game.reset();
    _firstClicks.clear();
    _game = std::make_unique<GameService>(
        *_db, _cloud, _cloud, _scheduler,
        [this](const QString& b, int level, int x, int y, const std::optional<QString>& prev) {
            // Runs when the engine asks for a map and reads _mines at that moment, so setMines
            // also affects later levels of a running game.
            _firstClicks.emplace_back(x, y);
            return layoutMap(_mines, b, level, x, y, prev);
        });
    _controller = std::make_unique<GameController>(*_game);
    _controller->setDatabase(_db.get());
    QCoro::waitFor(_game->initialize());
    QCoro::waitFor(_game->startNewBattle(name, newbie));
    emit gameChanged();
}

void UiHarness::replayCurrent() {
    const auto b = _game->battlefront();
    if (!b) return;
    // Prefers the stored battlefront and falls back to the engine's own copy when the store has
    // none.
    const auto stored = _db->getBattlefront(b->uuid);
    QCoro::waitFor(_game->replayBattlefront(stored.value_or(*b)));
}

// The context gets the pointers as they are now. Call this after newGame and makeHome, and again
// whenever either has replaced its objects.
void UiHarness::exposeTo(QQmlContext* ctx, QObject* theme) {
    ctx->setContextProperty(QStringLiteral("appGame"), controller());
    ctx->setContextProperty(QStringLiteral("appSettings"), settings());
    ctx->setContextProperty(QStringLiteral("appTexts"), texts());
    ctx->setContextProperty(QStringLiteral("appHome"), home());
    ctx->setContextProperty(QStringLiteral("appTheme"), theme);
    // A typed null pointer reaches QML as null, whereas an unset name would be a reference error.
    ctx->setContextProperty(QStringLiteral("appScreen"), QVariant::fromValue<QObject*>(nullptr));
    ctx->setContextProperty(QStringLiteral("appSystemDark"),
                            QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
}

void UiHarness::advance(int ms) {
    _scheduler.advance(Milliseconds(ms));
}

QVariantList UiHarness::firstClicks() const {
    QVariantList out;
    // push_back nests each pair as one element; operator<< would join its numbers into the outer
    // list.
    for (auto [x, y] : _firstClicks) out.push_back(QVariantList{x, y});
    return out;
}

void UiHarness::setAutoAdjustBoardWidth(bool on) {
    QCoro::waitFor(_settings->saveSettings(_settings->settings().copyWith({.autoAdjustBoardWidth = on})));
}

}  // namespace zelvar::testing

namespace zelvar::testing {

// Call after makeHome, which replaces the fakes. With the "error" status there is no version info
// and this does nothing.
void UiHarness::setUpdateTexts(const QString& latestVersion, const QString& changelog) {
    if (!_fakes.result.versionInfo) return;
    _fakes.result.versionInfo->latestVersion = latestVersion;
    _fakes.result.versionInfo->changelog = {{QStringLiteral("en"), changelog}};
}

bool UiHarness::resourceExists(const QString& path) { return QFile::exists(path); }

// The address stays in force for the whole process until it is set again; the destructor does not
// restore it.
void UiHarness::setApiBaseUrl(const QString& url) {
    AppConfig config = AppConfig::current();
    config.apiBaseUrl = url;
    AppConfig::setCurrent(config);
}

QString UiHarness::currentRecordUuid() const {
    const std::optional<GameRecord>& record = _game->state().currentRecord();
    return record ? record->uuid() : QString();
}

void UiHarness::markCurrentRecordSynced() {
    QCoro::waitFor(_db->saveRecordSyncTime(currentRecordUuid(), now()));
}

QVariantList UiHarness::currentRecordGaps() const {
    QVariantList out;
    if (const auto record = _db->getRecord(currentRecordUuid()))
        for (const GameAction& a : record->actions()) out.push_back(static_cast<qlonglong>(a.t));
    return out;
}
int UiHarness::currentRecordTotalActions() const {
    const auto record = _db->getRecord(currentRecordUuid());
    // -1 tells a missing record from a stored one with 0 actions.
    return record ? record->totalActions() : -1;
}
QString UiHarness::currentBattlefrontUuid() const {
    const auto& b = _game->battlefront();
    return b ? b->uuid : QString();
}

QString UiHarness::clipboardText() {
    return QGuiApplication::clipboard()->text();
}
void UiHarness::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

int UiHarness::startTrackingServer() {
    if (!_tracking) {
        _tracking = new QTcpServer(this);
        // Port 0 lets the system pick a free port. If listening fails the result is 0, on later
        // calls too, because a server that is not listening reports port 0.
        if (!_tracking->listen(QHostAddress::LocalHost, 0)) return 0;
        connect(_tracking, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied. Each
            // is counted and closed without a reply, and counting needs a running event loop.
            while (QTcpSocket* socket = _tracking->nextPendingConnection()) {
                ++_trackedConnections;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    return _tracking->serverPort();
}

void UiHarness::resetSettings() {
    QCoro::waitFor(_settings->saveSettings(UserSettings{}));
}

}  // namespace zelvar::testing

namespace zelvar::testing {

void UiHarness::makeHome(const QString& updateStatus, int latestBuild, int minBuild, const QString& downloadUrl) {
    // The old page goes first because it uses the notifier and the fakes replaced below.
    _home.reset();
    // Clears the counters and the skipped version, so setSkippedVersion belongs after makeHome.
    // The leaderboard is kept outside the fakes and copied back in.
    _fakes = HomeFakes{};
    _fakes.leaderboard = _leaderboard;
    _battlefronts = std::make_unique<BattlefrontNotifier>(*_rootDb, _fakes);
    _openedUrls.clear();
    _exitCode = -1;
    // The home page's 3-second wait runs on the test's clock.
    setCurrentScheduler(&_scheduler);
    static const std::map<QString, UpdateStatus> statuses{{QStringLiteral("upToDate"), UpdateStatus::upToDate},
                                                          {QStringLiteral("available"), UpdateStatus::available},
                                                          {QStringLiteral("required"), UpdateStatus::required},
                                                          {QStringLiteral("error"), UpdateStatus::error}};
    // An unknown status name throws std::out_of_range.
    _fakes.result.status = statuses.at(updateStatus);
    if (_fakes.result.status != UpdateStatus::error) {
        VersionInfo v;
        v.latestVersion = QStringLiteral("2.0.0");
        v.latestBuild = latestBuild;
        if (minBuild > 0) v.minBuild = minBuild;
        v.downloadUrl = downloadUrl;
        v.changelog = {{QStringLiteral("en"), QStringLiteral("Faster boards")}};
        _fakes.result.versionInfo = v;
    }
    HomeServices s;
    s.database = _db.get();
    s.battlefronts = _battlefronts.get();
    s.game = _game.get();
    s.texts = &_texts;
    // The outer lambda is no coroutine: it counts at the call and returns a task from a lambda
    // without captures, so no suspended code relies on captured state.
    s.registerDevice = [this]() -> QCoro::Task<> {
        ++_fakes.registrations;
        emit homeChanged();
        return []() -> QCoro::Task<> { co_return; }();
    };
    // Not owned: the fakes live as long as the harness.
    s.updates = std::shared_ptr<UpdateService>(&_fakes, [](UpdateService*) {});
    s.currentVersion = QStringLiteral("1.0.0+1");
    s.webSiteBaseUrl = QStringLiteral("https://zelvar.app");
    // Records the address and reports success without opening a browser.
    s.openUrl = [this](const QUrl& url) {
        _openedUrls << url.toString();
        emit homeChanged();
        return true;
    };
    s.exitApp = [this](int code) {
        _exitCode = code;
        emit homeChanged();
    };
    _home = std::make_unique<HomeController>(std::move(s));
    if (_controller) _controller->setDatabase(_db.get());
    emit homeChanged();
}

// storeBattlefronts(3, 2, 1) stores "Stored 1" to "Stored 6" at levels 0, 1, 2, then -15, -14,
// then a replay copy at 2. Keep newbie at 15 or less: a sixteenth would get level -15 + 15 = 0.
// Numbering restarts with each call.
void UiHarness::storeBattlefronts(int ordinary, int newbie, int replayCopies) {
    int n = 0;
    const auto store = [&](int level, BattlefrontOrigin origin) {
        Battlefront b;
        b.uuid = UuidGenerator::generateV4();
        b.name = QStringLiteral("Stored %1").arg(++n);
        b.createdAt = now();
        b.lastUpdated = now();
        b.latestLevel = level;
        b.origin = origin;
        QCoro::waitFor(_db->saveBattlefront(b));
    };
    for (int i = 0; i < ordinary; ++i) store(i, BattlefrontOrigin::local);
    for (int i = 0; i < newbie; ++i) store(-15 + i, BattlefrontOrigin::local);
    for (int i = 0; i < replayCopies; ++i) store(2, BattlefrontOrigin::replay);
}

void UiHarness::makeBrokenHome() {
    // Run for its side effects: fresh fakes, cleared results and the test scheduler. The page it
    // builds is replaced below.
    makeHome();
    _home.reset();
    _battlefronts.reset();
    // Left without an initialize call on purpose of this page: its notifier must fail to load,
    // while the page's own database stays the working _db.
    _brokenDb = std::make_unique<DatabaseServiceImpl>(*_store);
    _battlefronts = std::make_unique<BattlefrontNotifier>(*_brokenDb, _fakes);
    HomeServices s;
    s.database = _db.get();
    s.battlefronts = _battlefronts.get();
    s.game = _game.get();
    s.texts = &_texts;
    _home = std::make_unique<HomeController>(std::move(s));
    emit homeChanged();
}

// Sets the override without touching the stored settings. The refresh must follow it, so that the
// texts pick up the new language.
void UiHarness::setLanguage(const QString& code) {
    AppLocalizations::setOverrideLanguageCode(code);
    _texts.refresh();
}

void UiHarness::clearBattlefronts() {
    for (const Battlefront& b : _db->getNotReplayBattlefronts(false)) QCoro::waitFor(_db->deleteBattlefront(b.uuid));
}

}  // namespace zelvar::testing
