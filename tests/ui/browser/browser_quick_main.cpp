// Qt Quick tests of the battlefront browser: each test builds the browser over a fixture (a real
// store in a temporary folder, a scripted leaderboard and device) and looks at what it shows in
// both layouts on the offscreen platform.
#include <QtQuickTest/quicktest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include "../contrast_probe.h"
#include "core/util/app_config.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/run_task.h"
#include "engine/engine_fixture.h"
#include "providers/battlefront_browser.h"
#include "providers/battlefront_notifier.h"
#include "ui/ui_texts.h"

// The QML module is linked in as a static plugin. Without this reference its type registration
// could be left out of the executable and importing the module would fail.
Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;

namespace {

// A leaderboard that answers from its public fields, which a test may change between two loads.
// Its coroutines never suspend, so an answer or an exception is there as soon as the task is
// awaited.
class ScriptedCloud final : public BattlefrontCloud {
public:
    int rows = 10;
    int totalPages = 1;
    QString failure;
    bool failDetails = false;
    int detailRequests = 0;
    bool registered = true;
    bool serverUp = true;
    QCoro::Task<bool> waitForDeviceRegistration() override { co_return registered; }
    void setSyncCompleteCallback(std::function<void()>) override {}
    QCoro::Task<LevelTop> getLevelTop(int page) override {
        // A server that is down wins over a scripted failure. The text is the connection failure
        // that browser_models_test.cpp expects to be answered with a new registration before the
        // reload.
        if (!serverUp) throw GeneralException(QStringLiteral("网络请求失败"));
        if (!failure.isEmpty()) throw GeneralException(failure);
        // The total follows from the page count: 10 rows over 3 pages give 30. Any page number is
        // answered with the same number of rows, even one past totalPages.
        LevelTop top{.total = rows * totalPages, .page = page, .limit = 10, .totalPages = totalPages};
        // The page number in the identifier keeps rows of different pages apart: row 3 of page 2
        // is "remote-2-3" at level 37. The name carries markup, so a view that interprets it shows
        // something other than the given text.
        for (int i = 0; i < rows; ++i)
            top.items.push_back(RemoteBattlefront{.uuid = QStringLiteral("remote-%1-%2").arg(page).arg(i),
                                                  .name = QStringLiteral("<i>Remote</i> %1").arg(i),
                                                  .latestLevel = 40 - i,
                                                  .deviceBrief = {.nickname = QStringLiteral("Nickname")}});
        co_return top;
    }
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString uuid) override {
        // Counted before the failure check, so refused requests are included.
        ++detailRequests;
        if (failDetails) throw GeneralException(QStringLiteral("detail refused"));
        RemoteBattlefrontDetail d{.uuid = uuid, .name = QStringLiteral("Detail"), .latestLevel = 2};
        // Only level 0 gets a map although the latest level is 2, so the details also have levels
        // without one.
        d.mapBriefs[0] = {MapBrief{.uuid = QStringLiteral("rm0"), .level = 0, .mineCount = 81}};
        co_return d;
    }
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString) override {
        throw GeneralException(QStringLiteral("not scripted"));
    }
};

// The device side of the browser. Its registered flag is separate from the one in ScriptedCloud,
// and the fixture sets both when it takes the server down.
class ScriptedDevice final : public BrowserCloud {
public:
    bool registered = true;
    QString nickname = QStringLiteral("Nickname8");
    int registrations = 0;
    // Not owned; it may be null, and then a registration attempt is only counted.
    ScriptedCloud* cloud = nullptr;
    bool isDeviceRegistered() const override { return registered; }
    QString deviceNickname() const override { return nickname; }
    // Registers when the server is up.
    QCoro::Task<> retryDeviceRegistration() override {
        // Counts attempts, not successes, so a retry against a server that is down is visible too.
        ++registrations;
        if (cloud && cloud->serverUp) {
            // Both flags have to change together: the browser reads this one through
            // isDeviceRegistered(), while waitForDeviceRegistration() answers from the cloud's.
            registered = true;
            cloud->registered = true;
        }
        co_return;
    }
    QCoro::Task<> updateNicknameAsync(QString n) override {
        nickname = n;
        co_return;
    }
    int syncs = 0;
    QCoro::Task<> syncImmediately() override {
        ++syncs;
        co_return;
    }
};

}  // namespace

// What a test sets up: battlefronts and maps in the store, the leaderboard's pages, the device.
class BrowserFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* browser READ browser NOTIFY rebuilt)
    Q_PROPERTY(QObject* texts READ texts CONSTANT)
    Q_PROPERTY(int registrations READ registrations NOTIFY rebuilt)
public:
    // A fixed English locale keeps the shown texts independent of the machine's language.
    explicit BrowserFixture(QObject* parent = nullptr) : QObject(parent) {
        _texts.setSystemLocale(AppLocale{QStringLiteral("en"), {}, {}});
        _texts.refresh();
    }
    // Null before start() and after reset(). The fixture keeps ownership, and rebuilt tells QML
    // bindings to read the pointer again.
    QObject* browser() { return _browser.get(); }
    QObject* texts() { return &_texts; }
    // A script that reads this gets the current count, but a binding is evaluated again only when
    // start() emits rebuilt.
    int registrations() const { return _device ? _device->registrations : 0; }

    // A new store; the leaderboard with `rows` rows a page over `totalPages` pages.
    Q_INVOKABLE void reset(bool registered, int rows, int totalPages) {
        // Taken down from the user to the used: the browser works on the list state, which holds
        // references to the store and the cloud. The store is closed before its folder is replaced
        // and thereby deleted.
        _browser.reset();
        _holder.reset();
        _db.reset();
        _dir = std::make_unique<QTemporaryDir>();
        _db = std::make_unique<zelvar::testing::TestDatabase>(_dir->path());
        _cloud = std::make_unique<ScriptedCloud>();
        _cloud->rows = rows;
        _cloud->totalPages = totalPages;
        _device = std::make_shared<ScriptedDevice>();
        _device->registered = registered;
        // The device keeps a plain pointer to the cloud, so both are renewed together here.
        _device->cloud = _cloud.get();
    }
    // A start without the server: the registration has finally failed and pages cannot load.
    Q_INVOKABLE void serverDown() {
        // The device reports itself unregistered, the awaited registration answers false, and page
        // loads throw; a later retry finds the same state on both sides.
        _device->registered = false;
        _cloud->registered = false;
        _cloud->serverUp = false;
    }
    // Does not register anything. The device stays unregistered until retryDeviceRegistration()
    // runs.
    Q_INVOKABLE void serverUp() { _cloud->serverUp = true; }
    // Here minutes counts back from now, so 5 is older than 1. The identifier doubles as the name,
    // which lets a test find the row by its text. Needs the store that reset() creates.
    Q_INVOKABLE void addBattlefront(const QString& uuid, int latestLevel, const QString& origin, bool locked,
                                    int minutes) {
        const DateTime t = now() - std::chrono::minutes(minutes);
        // Any origin other than "remote" or "replay" becomes a local battlefront, including a
        // misspelled one.
        Battlefront b{.uuid = uuid,
                      .name = uuid,
                      .createdAt = t,
                      .lastUpdated = t,
                      .latestLevel = latestLevel,
                      .locked = locked,
                      .origin = origin == QStringLiteral("remote")   ? BattlefrontOrigin::remote
                                : origin == QStringLiteral("replay") ? BattlefrontOrigin::replay
                                                                     : BattlefrontOrigin::local};
        runTask(_db->service->saveBattlefront(b));
    }
    // Unlike in addBattlefront, minute counts forward from now, so a larger value is a newer map.
    // Only a mine count is given, no bitmap.
    Q_INVOKABLE void addMap(const QString& uuid, const QString& battlefront, int level, int minute) {
        runTask(_db->service->saveMap(MapData{.uuid = uuid,
                                              .mineCount = 81,
                                              .createdAt = now() + std::chrono::minutes(minute),
                                              .level = level,
                                              .battlefrontUuid = battlefront}));
    }
    // A won game on a map of addMap (no mines): the first click clears the board, 3BV 1.
    Q_INVOKABLE void addWonRecord(const QString& map, int seconds) {
        // The settings entry comes first and the click is entry 2. The identifier is built from
        // the map's, here and in addFinishedRecord, so a map should get one record from either of
        // them.
        const DateTime start = now();
        const DateTime end = start + std::chrono::seconds(seconds);
        runTask(_db->service->saveRecord(GameRecord(
            {.uuid = map + QStringLiteral("-r"),
             .mapUuid = map,
             .startTime = start,
             .endTime = end,
             .isCompleted = true,
             .isWin = true,
             .duration = std::chrono::seconds(seconds),
             .actions = {{.a = code(ActionType::changeSettings), .st = Json{{"operationMode", 0}}}, {.s = 2, .x = 0, .y = 0}},
             .lastModifiedTime = end})));
    }
    // A finished game on a map of addMap: won (the first click clears the board) or lost (the
    // first click on (0, 0) counted as a mine hit), marked as uploaded or not.
    Q_INVOKABLE void addFinishedRecord(const QString& map, bool won, bool synced) {
        const DateTime start = now();
        const DateTime end = start + std::chrono::seconds(2);
        // The won and the lost game have the same actions and differ in isWin alone. The sync time
        // is the end of the game or absent.
        GameRecord record({.uuid = map + QStringLiteral("-r"),
                           .mapUuid = map,
                           .startTime = start,
                           .endTime = end,
                           .isCompleted = true,
                           .isWin = won,
                           .duration = std::chrono::seconds(2),
                           .actions = {{.a = code(ActionType::changeSettings), .st = Json{{"operationMode", 0}}},
                                       {.s = 2, .x = 0, .y = 0}},
                           .lastModifiedTime = end,
                           .lastSyncAt = synced ? std::optional<DateTime>(end) : std::nullopt});
        runTask(_db->service->saveRecord(record));
    }
    // The sync runs the browser asked for, the clipboard, the replay links' base address.
    Q_INVOKABLE int syncs() const { return _device ? _device->syncs : 0; }
    // The clipboard belongs to the whole process and keeps its text between tests, so a test that
    // checks for "nothing copied" first sets a known text.
    Q_INVOKABLE static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE static void setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
    // Changes the address in a copy of the current settings, so the others keep their values. It
    // holds for the process until it is set again.
    Q_INVOKABLE static void setApiBaseUrl(const QString& url) {
        AppConfig config = AppConfig::current();
        config.apiBaseUrl = url;
        AppConfig::setCurrent(config);
    }
    // An empty text lifts the failure again.
    Q_INVOKABLE void failPages(const QString& failure) { _cloud->failure = failure; }
    Q_INVOKABLE void failDetails(bool fail) { _cloud->failDetails = fail; }
    Q_INVOKABLE int detailRequests() const { return _cloud->detailRequests; }
    // The list state over the store and the leaderboard's first page.
    Q_INVOKABLE void start() {
        // Built in the order of dependence: list state over store and cloud, then the browser over
        // both. The signal comes last, so QML first sees the browser with its local list loaded.
        _holder = std::make_unique<BattlefrontNotifier>(*_db->service, *_cloud);
        _browser = std::make_unique<BattlefrontBrowser>(*_holder, _device);
        runTask(_holder->loadLocalBattlefronts());
        emit rebuilt();
    }
    Q_INVOKABLE void loadPage(int page, bool append) { runTask(_holder->loadRemoteBattlefronts(page, append)); }

signals:
    void rebuilt();

private:
    UiTexts _texts;
    // Members are destroyed from the last to the first: browser, list state, device, cloud, store,
    // folder. Reordering them would leave references to destroyed objects during teardown.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<zelvar::testing::TestDatabase> _db;
    std::unique_ptr<ScriptedCloud> _cloud;
    std::shared_ptr<ScriptedDevice> _device;
    std::unique_ptr<BattlefrontNotifier> _holder;
    std::unique_ptr<BattlefrontBrowser> _browser;
};

// Qt Quick Test calls these slots by name, so renaming one silently disables it. The style is set
// in the earlier one because it must be chosen before any controls are loaded.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        // The engine is the parent, so the fixture is deleted with the engine whose tests use it.
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new BrowserFixture(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("contrast"),
                                                  new zelvar::testing::ContrastProbe(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(battlefront_browser, Setup)

#include "browser_quick_main.moc"
