// Screenshots and timings of the battlefront browser over a generated store and a scripted
// leaderboard.
//
//   zelvar_browser_probe shot OUT.png WIDTH HEIGHT [local|remote|lists] [dark]
//   zelvar_browser_probe bench
//   zelvar_browser_probe e2e DATA_DIR [step...]
//
// `shot` shows the lists (portrait) or the columns (landscape), with a local or a remote
// battlefront selected. `bench` reports the time to show a list of 1,000 battlefronts and a
// battlefront of 500 levels with its played records, the time until the statistics of its levels
// are measured, and the frame times while the lists are scrolled.
// `e2e` opens an installation the way the game does (its store, the web service of the ZELVAR_*
// settings, the registration), shows the browser over it and runs the steps in order, each one
// through the browser as its buttons do, printing what the browser shows after each:
// rename:UUID:NAME, lock:UUID, delete:UUID, sync, download:UUID, replay:UUID, show.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>

#include "cloud/api/ssl_config.h"
#include "cloud/cloud_service.h"
#include "core/util/app_config.h"
#include "core/util/async.h"
#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/run_task.h"
#include "engine/contracts/board_service.h"
#include "engine/engine_fixture.h"
#include "engine/record_replay.h"
#include "platform/store_path_provider.h"
#include "providers/app_providers.h"
#include "providers/battlefront_browser.h"
#include "providers/battlefront_notifier.h"
#include "registered_device.h"
#include "storage/database_initialization_service.h"
#include "storage/database_service_impl.h"
#include "store/store.h"
#include "ui/ui_texts.h"
#include "window_probe.h"

// Runs the battlefront browser's QML view outside the game, in modes that share one window
// document but differ in what stands behind it. The shot and bench modes fill a Fixture, whose
// temporary database and in-memory leaderboard have to be complete before start() builds the
// notifier and the browser over them; open() then hands these objects to the QML context and
// creates the window. The e2e mode builds the same chain over an installation's store and cloud
// service, drives it step by step and prints the browser's lists after each step. The plugin
// import links in the Zelvar module that the window document imports.
Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;
using zelvar::testing::findItem;
using zelvar::testing::spin;
using zelvar::testing::timeToNextFrame;

namespace {

// Answers the notifier from two fields that Fixture::leaderboard() fills. The arguments are
// ignored: each page request gets the same page, and each battlefront selected in the leaderboard
// shows the same detail.
class ProbeCloud final : public BattlefrontCloud {
public:
    LevelTop top;
    RemoteBattlefrontDetail detail;
    // Registration counts as done at once, so whatever waits for it can go on to read the
    // leaderboard; top therefore has to be filled before the notifier is built.
    QCoro::Task<bool> waitForDeviceRegistration() override { co_return true; }
    void setSyncCompleteCallback(std::function<void()>) override {}
    QCoro::Task<LevelTop> getLevelTop(int) override {
        // The caller gets its own copy and top keeps its rows, so the list can be requested again
        // with the same result.
        LevelTop copy = top;
        co_return copy;
    }
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString) override {
        RemoteBattlefrontDetail copy = detail;
        co_return copy;
    }
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString) override {
        // There is no co_return in this body, so it is a plain function and not a coroutine: the
        // exception leaves the call itself instead of being stored in the task until it is
        // awaited.
        throw GeneralException(QStringLiteral("not in the probe"));
    }
};

// The backing data and the objects over it for shot and bench. Call battlefront(), levels() and
// leaderboard() first and start() last, because start() reads the local list once from what has
// been saved by then.
struct Fixture {
    // Members are destroyed in reverse order, so the browser goes before the notifier it refers
    // to, the notifier before the cloud and the database, and the database before the directory
    // that holds its files.
    QTemporaryDir dir;
    std::unique_ptr<zelvar::testing::TestDatabase> db;
    ProbeCloud cloud;
    std::unique_ptr<BattlefrontNotifier> holder;
    std::unique_ptr<BattlefrontBrowser> browser;
    UiTexts texts;

    Fixture() {
        db = std::make_unique<zelvar::testing::TestDatabase>(dir.path());
        // The locale is fixed to English so that the texts, and with them the widths in the
        // screenshots, do not depend on the machine's language.
        texts.setSystemLocale(AppLocale{QStringLiteral("en"), {}, {}});
        texts.refresh();
    }
    DatabaseService& database() { return *db->service; }

    // Saves the battlefront's own row and no maps. A caller that also wants levels must keep
    // latestLevel in step with levels(): 15 levels are numbered 0 to 14, so shot passes 14.
    void battlefront(int i, int latestLevel, bool locked = false, std::optional<QString> description = std::nullopt) {
        // Each row is 37 minutes older than the one before it, so the update times are distinct
        // and row 0 is the newest.
        const DateTime t = now() - std::chrono::minutes(i * 37);
        // The states vary with the index. Row 3, for example, is named "Battlefront 4", is
        // completed (3 % 3 == 0) and has a sync time because 3 is odd; row 2 has neither.
        Battlefront b{.uuid = QStringLiteral("bf-%1").arg(i),
                      .name = i == 0 ? QStringLiteral("Northern Front") : QStringLiteral("Battlefront %1").arg(i + 1),
                      .description = description,
                      .createdAt = t - std::chrono::hours(30),
                      .lastUpdated = t,
                      .latestLevel = latestLevel,
                      .isCompleted = i % 3 == 0,
                      .locked = locked,
                      .lastSyncAt = i % 2 ? std::optional(t) : std::nullopt,
                      .miningMethod = BattlefrontMiningMethod(i % 3)};
        runTask(database().saveBattlefront(b));
    }
    // Levels of played maps: each map a board of mines (none around its first click) and each
    // record a game played on it (flags on a quarter of the mines, then the hidden safe cells
    // opened row by row). The first map of a level is won, except on the last level, whose
    // game is still running; a branch map's game is lost halfway.
    void levels(const QString& bf, int count, int branchesEvery) {
        const DateTime base = now() - std::chrono::hours(48);
        for (int level = 0; level < count; ++level) {
            // The last level of each group of branchesEvery gets three maps. With 5, these are
            // levels 4, 9, 14 and so on.
            const int maps = level % branchesEvery == branchesEvery - 1 ? 3 : 1;
            for (int k = 0; k < maps; ++k) {
                const QString uuid = QStringLiteral("%1-m%2-%3").arg(bf).arg(level).arg(k);
                // Creation times rise with the level and then with the branch: level 4, branch 2
                // is made 42 minutes after base. Branches stay within their level's ten minutes
                // since k is at most 2.
                const DateTime made = base + std::chrono::minutes(level * 10 + k);
                MapData m{.uuid = uuid,
                          .createdAt = made,
                          .level = level,
                          .firstClickX = 7,
                          .firstClickY = 14,
                          .battlefrontUuid = bf};
                // Mine counts run from 81 to 110 and then start over, so level 29 has 110 and
                // level 30 has 81. The seed level * 3 + k is different for each map of a
                // battlefront, as k stays below 3. layMines() needs just the first click of m,
                // which is set already.
                const std::vector<bool> mines = layMines(81 + level % 30, unsigned(level * 3 + k), m);
                // The bitmap has to be in m before play() is called below, since play() builds its
                // RecordReplay from m alone.
                m.bitmapBase64 = MapData::encodeBitmapBase64(mines, kBoardWidth, kBoardHeight);
                m.mineCount = int(std::count(mines.begin(), mines.end(), true));
                // Branch maps of a finished level get a completion time too, though their games
                // are lost; the maps of the last level get none.
                if (level < count - 1) m.completedAt = made + std::chrono::minutes(5);
                runTask(database().saveMap(m));
                // On the last level k == 0 is neither won nor lost, so its record has no end time
                // and its play stops after 40 clicks. Branches with k > 0 are ended and lost on
                // whichever level they are.
                const bool won = level < count - 1 && k == 0;
                const bool ended = won || k > 0;
                const Duration played = std::chrono::seconds(60 + level % 120);
                runTask(database().saveRecord(
                    GameRecord({.uuid = uuid + QStringLiteral("-r"),
                                .mapUuid = uuid,
                                .startTime = made,
                                .endTime = ended ? std::optional(made + played) : std::nullopt,
                                .isCompleted = ended,
                                .isWin = won,
                                .duration = played,
                                .actions = play(m, mines, won ? -1 : 40, k > 0),
                                .lastModifiedTime = made + played,
                                .miningMethod = k % 2 ? MiningMethod::flag : MiningMethod::blind})));
            }
        }
    }
    // Gives the same board for the same count, seed and first click, so runs can be compared. The
    // count must leave room outside the cells around the first click, because the loop runs until
    // that many mines are laid.
    static std::vector<bool> layMines(int count, unsigned seed, const MapData& m) {
        std::vector<bool> mines(std::size_t(kBoardWidth * kBoardHeight), false);
        // A linear congruential generator that relies on unsigned 32-bit wraparound. Multiplying
        // the seed first spreads neighbouring seeds far apart.
        std::uint32_t r = seed * 2654435761u + 12345u;
        for (int laid = 0; laid < count;) {
            r = r * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short periods, so they are shifted out
            // before the remainder is taken.
            const int i = int((r >> 8) % std::uint32_t(mines.size()));
            const int x = i % kBoardWidth, y = i / kBoardWidth;
            // A cell that already has a mine, or that touches the first click, is drawn again
            // without counting. With a first click at (7, 14), columns 6 to 8 of rows 13 to 15
            // stay free.
            if (mines[std::size_t(i)] || (std::abs(x - m.firstClickX) <= 1 && std::abs(y - m.firstClickY) <= 1))
                continue;
            mines[std::size_t(i)] = true;
            ++laid;
        }
        return mines;
    }
    // The actions of a game on `m`: the opening click, flags, then hidden safe cells (at most
    // `maxClicks` of them, all when negative); `lose` ends it on a mine.
    static std::vector<GameAction> play(const MapData& m, const std::vector<bool>& mines, int maxClicks, bool lose) {
        // The settings entry is recorded but not applied to the replay below. It takes the first
        // place in the list, so the opening click gets s = 2.
        std::vector<GameAction> actions{
            GameAction{.x = -1, .y = -1, .a = code(ActionType::changeSettings), .st = Json{{"operationMode", 0}}}};
        // The game is replayed while it is being written, so that the loops below can ask which
        // cells are still hidden and whether the game goes on.
        RecordReplay game(m);
        auto act = [&](int x, int y, ActionType type) {
            // The time t is derived from the cell and lies between 400 and 1299: the opening click
            // at (7, 14) gets 400 + (259 + 154) % 900 = 813.
            GameAction a{
                .s = int(actions.size()) + 1, .x = x, .y = y, .a = code(type), .t = 400 + (x * 37 + y * 11) % 900};
            game.apply(a);
            actions.push_back(a);
        };
        act(m.firstClickX, m.firstClickY, ActionType::leftClick);
        int n = 0;
        // n counts mines and not cells, because it is advanced only where mines[i] holds. Mines 0,
        // 4, 8 and so on are flagged, which makes 21 flags on a board of 81.
        for (std::size_t i = 0; i < mines.size(); ++i)
            if (mines[i] && n++ % 4 == 0) act(int(i) % kBoardWidth, int(i) / kBoardWidth, ActionType::rightClick);
        int clicked = 0;
        // The state is checked before each click, so a game that is won early gets no actions
        // after its end.
        for (std::size_t i = 0; i < mines.size() && game.gameState() == GameState::Playing; ++i) {
            const int x = int(i) % kBoardWidth, y = int(i) / kBoardWidth;
            // Cells that an earlier click has already opened no longer read as hidden and are
            // passed over, so they do not count towards maxClicks.
            if (mines[i] || game.board().getCellState(x, y) != CellState::Hidden) continue;
            if (maxClicks >= 0 && clicked >= maxClicks) break;
            act(x, y, ActionType::leftClick);
            ++clicked;
        }
        if (lose)
            for (std::size_t i = 0; i < mines.size(); ++i)
                if (mines[i] &&
                    game.board().getCellState(int(i) % kBoardWidth, int(i) / kBoardWidth) == CellState::Hidden) {
                    act(int(i) % kBoardWidth, int(i) / kBoardWidth, ActionType::leftClick);
                    break;
                }
        return actions;
    }
    // Scripts one leaderboard page and one detail. Both name lists need at least ten entries, as
    // the loop below indexes them from 0 to 9.
    void leaderboard() {
        const QStringList names{QStringLiteral("Iron Ridge"),       QStringLiteral("Northern Front"),
                                QStringLiteral("<b>Dune</b> Line"), QStringLiteral("Quiet Valley"),
                                QStringLiteral("Red Delta"),        QStringLiteral("Last Stand"),
                                QStringLiteral("Fox Hollow"),       QStringLiteral("Glass Bay"),
                                QStringLiteral("Ember Pass"),       QStringLiteral("Cold Harbor")};
        const QStringList nicknames{QStringLiteral("Valkyrie88"),  QStringLiteral("Commander"), QStringLiteral("mole"),
                                    QStringLiteral("Sapper"),      QStringLiteral("Juniper"),   QStringLiteral("Ash"),
                                    QStringLiteral("Nightingale"), QStringLiteral("Q"),         QStringLiteral("Lark"),
                                    QStringLiteral("Orion")};
        cloud.top = LevelTop{.total = 24, .page = 1, .limit = 10, .totalPages = 3};
        for (int i = 0; i < 10; ++i) {
            const DateTime t = now() - std::chrono::hours(i * 5 + 2);
            // Row 1 is this device's own and carries the uuid bf-0, the same as the first local
            // battlefront, so one battlefront appears in both lists. Levels fall by 4 a row, from
            // 60 to 24.
            cloud.top.items.push_back(RemoteBattlefront{
                .uuid = i == 1 ? QStringLiteral("bf-0") : QStringLiteral("remote-%1").arg(i),
                .name = names[i],
                .description = i % 4 == 0 ? std::optional(QStringLiteral("Held since the first thaw.")) : std::nullopt,
                .miningMethod = BattlefrontMiningMethod(i % 3),
                .latestLevel = 60 - i * 4,
                .createdAt = t - std::chrono::hours(200),
                .lastUpdated = t,
                .deviceBrief = {.isMe = i == 1, .nickname = nicknames[i]}});
        }
        // The uuid and name are those of leaderboard row 0, which is the row that shot selects for
        // "remote".
        cloud.detail = RemoteBattlefrontDetail{.uuid = QStringLiteral("remote-0"),
                                               .name = names[0],
                                               .createdAt = now() - std::chrono::hours(200),
                                               .lastUpdated = now() - std::chrono::hours(2),
                                               .latestLevel = 60,
                                               .description = QStringLiteral("Held since the first thaw."),
                                               .deviceBrief = DeviceBrief{.nickname = QStringLiteral("Valkyrie88")}};
        for (int level = 0; level < 12; ++level) {
            std::vector<MapBrief> maps;
            // Level 10 gets two maps, so the remote level list also has a level with a branch.
            for (int k = 0; k < (level == 10 ? 2 : 1); ++k) {
                const DateTime t = now() - std::chrono::hours(100 - level);
                maps.push_back(MapBrief{
                    .uuid = QStringLiteral("rm-%1-%2").arg(level).arg(k),
                    .level = level,
                    .mineCount = 81 + level,
                    .width = 16,
                    .height = 30,
                    .completedAt = t,
                    .gameRecordBriefs = {GameRecordBrief{.deviceBrief = {.nickname = QStringLiteral("Valkyrie88")},
                                                         .durationSeconds = 60 + level * 7,
                                                         .totalActions = 120 + level * 3,
                                                         .miningMethod = level % 2,
                                                         .startTime = t - std::chrono::minutes(3),
                                                         .endTime = t}}});
            }
            cloud.detail.mapBriefs[level] = maps;
        }
    }
    // Builds the notifier over the database and the cloud, then the browser over the notifier, and
    // returns once the local list is loaded. The first frame can therefore show the rows already.
    void start() {
        holder = std::make_unique<BattlefrontNotifier>(database(), cloud);
        browser = std::make_unique<BattlefrontBrowser>(*holder, std::make_shared<zelvar::testing::RegisteredDevice>());
        runTask(holder->loadLocalBattlefronts());
    }
};

// The content alias is how the C++ side reaches the browser view to call its select functions. The
// home object's functions do nothing, so pressing continue or replay leaves the window as it is. A
// square window counts as landscape, since portrait needs the height to be strictly greater.
const char* kQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvar
ApplicationWindow {
    id: window
    visible: true
    Material.theme: Theme.materialTheme
    Material.accent: Theme.primary
    color: Theme.window
    property alias content: browserView
    QtObject {
        id: fakeHome
        function continueBattle(uuid) {}
        function replayBattlefront(uuid) {}
    }
    BattlefrontBrowser {
        id: browserView
        objectName: "browserView"
        anchors.fill: parent
        anchors.margins: window.width < 400 || window.height < 400 ? 8 : 16
        browser: probeBrowser
        home: fakeHome
        texts: probeTexts
        portrait: window.height > window.width
        narrow: Math.min(window.width, window.height) < 400
    }
}
)";

QQuickWindow* open(QQmlEngine& engine, Fixture& f, int width, int height) {
    // The document names both objects in its bindings, so they have to be in the context before
    // the component is created.
    engine.rootContext()->setContextProperty(QStringLiteral("probeBrowser"), f.browser.get());
    engine.rootContext()->setContextProperty(QStringLiteral("probeTexts"), &f.texts);
    auto* component = new QQmlComponent(&engine);
    component->setData(kQml, QUrl(QStringLiteral("qrc:/probe/Browser.qml")));
    // The size is passed as initial properties, so that the portrait and narrow bindings start
    // from the requested size and not from a default one.
    QObject* root =
        component->createWithInitialProperties({{QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
        std::exit(2);
    }
    auto* window = qobject_cast<QQuickWindow*>(root);
    spin(300);
    return window;
}

// Returns 0 when the image was written and 1 when it was not. A fifth argument other than local or
// remote, such as lists, selects nothing.
int shot(const QStringList& args) {
    const QString out = args.value(2);
    const int width = args.value(3).toInt();
    const int height = args.value(4).toInt();
    const QString select = args.value(5);
    if (args.contains(QStringLiteral("dark"))) {
        // A dark desktop theme's palette, as GNOME's dark theme hands it over.
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        p.setColor(QPalette::WindowText, Qt::white);
        QGuiApplication::setPalette(p);
    }
    // Declared before the engine so that it outlives it: the QML context holds plain pointers to
    // the fixture's browser and texts.
    Fixture f;
    // The rows cover the cases the list has to draw: row 2 is locked, row 4 has the negative level
    // -13, and rows 0, 3 and 6 have a description.
    for (int i = 0; i < 7; ++i)
        f.battlefront(i, i == 0 ? 14 : (i == 4 ? -13 : 20 - 2 * i), i == 2,
                      i % 3 == 0 ? std::optional(QStringLiteral("Dig in and hold the ridge.")) : std::nullopt);
    f.levels(QStringLiteral("bf-0"), 15, 5);
    f.leaderboard();
    f.start();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow* w = open(engine, f, width, height);
    spin(200);
    QObject* view = w->property("content").value<QObject*>();
    const bool portrait = height > width;
    if (select == QStringLiteral("local")) {
        // A QML function with untyped parameters takes QVariant arguments, so the string has to be
        // wrapped as one for the call to match.
        QMetaObject::invokeMethod(view, "selectLocal", Q_ARG(QVariant, QStringLiteral("bf-0")));
    } else if (select == QStringLiteral("remote")) {
        QMetaObject::invokeMethod(view, "selectRemote", Q_ARG(QVariant, QStringLiteral("remote-0")));
    }
    spin(600);
    // Emitting the button's clicked signal runs its handler without a mouse event. In portrait no
    // level is expanded.
    if (QQuickItem* level = findItem(w->contentItem(), QStringLiteral("expandButton")); level && !portrait)
        QMetaObject::invokeMethod(level, "clicked");
    spin(300);
    const bool ok = w->grabWindow().save(out);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(out));
    return ok ? 0 : 1;
}

// Sorts its own copy, so the caller's order is kept, and gives 0 for no values. With 240 frames
// p95 is index 228; p = 1.0 would give 240 and is held to 239, the maximum.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void scrollFrames(QQuickWindow* w, const QString& viewName, const char* what) {
    QQuickItem* view = findItem(w->contentItem(), viewName);
    if (!view) {
        std::printf("%s: no view %s\n", what, qPrintable(viewName));
        return;
    }
    std::vector<double> frames;
    for (int i = 0; i < 240; ++i) {
        // Each frame moves the content by another 40 px from wherever it stands, 9600 px in all,
        // so new rows keep coming into view.
        frames.push_back(timeToNextFrame(w, [&] {
            const double y = view->property("contentY").toDouble();
            view->setProperty("contentY", y + 40);
        }));
    }
    std::printf("%s: scrolling 240 frames of 40 px: frame p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", what,
                percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0));
}

int bench() {
    Fixture f;
    // Battlefronts 0 and 1 get level 499 to match the 500 levels, 0 to 499, written for each of
    // them below.
    for (int i = 0; i < 1000; ++i) f.battlefront(i, i <= 1 ? 499 : i % 60, false, std::nullopt);
    f.levels(QStringLiteral("bf-0"), 500, 7);
    f.levels(QStringLiteral("bf-1"), 500, 7);
    f.leaderboard();
    QElapsedTimer t;
    t.start();
    // The time covers building the notifier and browser as well as loading the list; no window
    // exists yet.
    f.start();
    const double loadMs = t.nsecsElapsed() / 1e6;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    t.restart();
    QQuickWindow* w = open(engine, f, 1280, 720);
    Q_UNUSED(w);
    std::printf("local list of 1000 battlefronts: read and modelled in %.1f ms\n", loadMs);
    // The list is shown from scratch: the view's model is reset and the next frame drawn.
    QObject* view = w->property("content").value<QObject*>();
    std::vector<double> shows;
    for (int round = 0; round < 5; ++round)
        shows.push_back(timeToNextFrame(w, [&] { zelvar::runTask(f.holder->loadLocalBattlefronts()); }));
    std::printf("local list of 1000 battlefronts: reload to next frame p50 %.1f ms, max %.1f ms\n",
                percentile(shows, 0.5), percentile(shows, 1.0));
    scrollFrames(w, QStringLiteral("localListView"), "local list");

    std::vector<double> selects;
    // The selection is cleared and given 50 ms to settle outside the timed part, so each round
    // measures showing the levels afresh.
    for (int round = 0; round < 5; ++round) {
        zelvar::runTask(f.holder->clearSelection());
        spin(50);
        selects.push_back(timeToNextFrame(w, [&] {
            QMetaObject::invokeMethod(view, "selectLocal", Q_ARG(QVariant, QStringLiteral("bf-0")));
            spin(0);
        }));
    }
    // The map count is 500 + 2 * 71 = 642, as each of the 71 complete groups of seven levels adds
    // two branch maps.
    std::printf("battlefront of 500 levels (%d maps with records): select to next frame p50 %.1f ms, max %.1f ms\n",
                500 + 2 * (500 / 7), percentile(selects, 0.5), percentile(selects, 1.0));
    // The levels' statistics are measured after the list is shown, in slices between frames.
    QElapsedTimer measuring;
    // The clock starts after the fifth select has been timed, so measuring work done before that
    // is not included.
    measuring.start();
    while (f.browser->levels().measuring()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("battlefront of 500 levels: statistics of every level and the totals %.0f ms after the select\n",
                measuring.nsecsElapsed() / 1e6);
    spin(100);
    scrollFrames(w, QStringLiteral("levelView"), "500-level list");
    // A second battlefront of 500 levels, scrolled at once while its statistics are measured.
    zelvar::runTask(f.holder->clearSelection());
    spin(50);
    QMetaObject::invokeMethod(view, "selectLocal", Q_ARG(QVariant, QStringLiteral("bf-1")));
    // Just the events already waiting are handled, so that the scrolling starts while the
    // statistics are still being measured.
    spin(0);
    scrollFrames(w, QStringLiteral("levelView"), "another 500-level list, scrolled while measuring");
    return 0;
}

// Waits (on the event loop) until `done` holds or `ms` have passed.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The condition is asked once more after the loop, so one that came true at the deadline still
    // counts. It is called repeatedly and should have no side effects.
    return done();
}

// Prints what the browser's models hold and not what the store holds, so the output shows whether
// a change has reached the lists.
void report(BattlefrontBrowser& b, const char* after) {
    std::printf("after %s:\n", after);
    const auto& locals = b.locals();
    for (int i = 0; i < locals.count(); ++i) {
        const QVariantMap r = locals.get(i);
        std::printf("  local %s name=%s locked=%d origin=%s level=%d\n", qPrintable(r.value("uuid").toString()),
                    qPrintable(r.value("name").toString()), r.value("locked").toBool(),
                    qPrintable(r.value("origin").toString()), r.value("shownLevel").toInt());
    }
    const auto& remotes = b.remotes();
    for (int i = 0; i < remotes.count(); ++i) {
        const QVariantMap r = remotes.get(i);
        std::printf("  remote #%d %s name=%s mine=%d local=%s\n", r.value("rank").toInt(),
                    qPrintable(r.value("uuid").toString()), qPrintable(r.value("name").toString()),
                    r.value("isMe").toBool(), qPrintable(r.value("localOrigin").toString()));
    }
    std::printf("  registered=%d nickname=%s error=%s\n", b.isDeviceRegistered(), qPrintable(b.deviceNickname()),
                qPrintable(b.remoteError()));
    // Flushed after each report, so that the output of finished steps is kept if a later one ends
    // the process.
    std::fflush(stdout);
}

int e2e(const QStringList& args) {
    // The directory has to be set before the storage is opened and Store::instance() is used, or
    // the default location would be opened.
    StorePathProvider::setProcessStoreDirectoryOverride(QDir(args.value(2)).absolutePath());
    runTask(SslConfig::initialize(AppConfig::current().extraCaFile));
    runTask(openLocalStorage());
    ServiceRegistry registry;
    registerAppProviders(registry);
    auto database = std::make_shared<DatabaseServiceImpl>(Store::instance());
    runTask(database->initialize());
    auto holder = makeBattlefrontNotifier(registry, *database);
    const auto cloud = registry.get<CloudService>(cloudServiceProvider);
    const auto sync = registry.get<BattlefrontsSyncService>(battlefrontsSyncServiceProvider);
    BattlefrontBrowser browser(*holder, makeBrowserCloud(cloud, sync));
    UiTexts texts;
    texts.setSystemLocale(AppLocale{QStringLiteral("en"), {}, {}});
    texts.refresh();

    QString replayed;
    QObject::connect(&browser, &BattlefrontBrowser::replayReady, [&](const QString& uuid) { replayed = uuid; });
    QObject::connect(&browser, &BattlefrontBrowser::notice,
                     [&](const QString& key, const QString& name, const QString& error, const QString&) {
                         std::printf("  notice %s %s %s\n", qPrintable(key), qPrintable(name), qPrintable(error));
                     });

    // The home page's start: the local list, then the registration; the list state loads the
    // first leaderboard page once the device is registered.
    runTask(holder->loadLocalBattlefronts());
    // The service is passed as a parameter and not captured: a coroutine copies its parameters
    // into its frame, while captures would vanish with the temporary lambda at the end of this
    // statement.
    startDetached([](std::shared_ptr<CloudService> c) -> QCoro::Task<> { co_await c->registerDevice(); }(cloud),
                  QStringLiteral("registration"));
    // The result is not checked. Without a registration the probe goes on after 20 seconds, and
    // the first report shows registered=0 and the error.
    waitFor([&] { return browser.isDeviceRegistered() && !browser.isLoadingRemote(); }, 20000);
    // A leaderboard that is empty without an error uses up the full five seconds.
    waitFor([&] { return browser.remotes().count() > 0 || !browser.remoteError().isEmpty(); }, 5000);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.rootContext()->setContextProperty(QStringLiteral("probeBrowser"), &browser);
    engine.rootContext()->setContextProperty(QStringLiteral("probeTexts"), &texts);
    QQmlComponent component(&engine);
    component.setData(kQml, QUrl(QStringLiteral("qrc:/probe/Browser.qml")));
    QObject* root =
        component.createWithInitialProperties({{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}});
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    QObject* view = root->property("content").value<QObject*>();
    spin(300);
    report(browser, "start");

    auto idle = [&] { return waitFor([&] { return !browser.isLoadingLocal() && !browser.isLoadingRemote(); }, 20000); };
    for (const QString& step : args.mid(3)) {
        // A colon separates the fields, so neither a uuid nor a new name can contain one.
        const QStringList p = step.split(QLatin1Char(':'));
        const QString what = p.value(0);
        QString uuid = p.value(1);
        // local0, local1...: the local list's rows; mine0, other0...: the leaderboard's rows of
        // this device and of other devices.
        if (uuid.startsWith(QStringLiteral("local"))) {
            // "local2" leaves "2" after its five-letter prefix and becomes the uuid of the third
            // local row, as the list stands at this step.
            uuid = browser.locals().get(uuid.mid(5).toInt()).value(QStringLiteral("uuid")).toString();
        } else if (uuid.startsWith(QStringLiteral("mine")) || uuid.startsWith(QStringLiteral("other"))) {
            const bool mine = uuid.startsWith(QStringLiteral("mine"));
            int n = uuid.mid(mine ? 4 : 5).toInt();
            for (int i = 0; i < browser.remotes().count(); ++i) {
                const QVariantMap r = browser.remotes().get(i);
                // n is counted down only on rows of the wanted kind. For "other2" the first two
                // such rows take it from 2 to 0 and the third one matches; with too few rows the
                // text stays as it was given.
                if (r.value(QStringLiteral("isMe")).toBool() == mine && n-- == 0)
                    uuid = r.value(QStringLiteral("uuid")).toString();
            }
        }
        std::printf("step %s on %s\n", qPrintable(what), qPrintable(uuid));
        if (what == QStringLiteral("rename")) {
            QMetaObject::invokeMethod(view, "selectLocal", Q_ARG(QVariant, uuid));
            // The selection has to finish loading before the name is saved.
            idle();
            browser.saveName(uuid, p.value(2));
        } else if (what == QStringLiteral("lock")) {
            browser.toggleLock(uuid);
        } else if (what == QStringLiteral("delete")) {
            browser.removeLocal(uuid);
        } else if (what == QStringLiteral("sync")) {
            // runTask returns when the sync is over, so the refresh that follows asks for the
            // leaderboard as it is after the sync.
            runTask(sync->performSync());
            browser.refreshRemote();
        } else if (what == QStringLiteral("download")) {
            browser.download(uuid);
        } else if (what == QStringLiteral("replay")) {
            // Cleared first, or the wait below would end at once on the uuid of an earlier replay
            // step.
            replayed.clear();
            browser.replay(uuid);
            waitFor([&] { return !replayed.isEmpty(); }, 20000);
            std::printf("  replay opens local battlefront %s\n", qPrintable(replayed));
        } else if (what == QStringLiteral("shot")) {
            spin(300);
            // For this step the uuid field holds the path of the image to write.
            qobject_cast<QQuickWindow*>(root)->grabWindow().save(uuid);
        }
        // The step gets time to start its work and raise a loading flag; asked at once, idle()
        // could find both flags still down and return too early.
        spin(200);
        idle();
        spin(200);
        report(browser, qPrintable(step));
    }
    if (!database->getLatestBattlefront())
        std::printf("nothing to continue\n");
    else
        std::printf("continue opens %s\n", qPrintable(database->getLatestBattlefront()->uuid));
    // The window goes before the engine, the texts and the browser, which its bindings refer to
    // and which are destroyed when the function returns.
    delete root;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Taken from the application and not from argv, because Qt removes its own options, such as
    // -platform, and the positions used below would otherwise shift.
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("shot") && args.size() >= 5) return shot(args);
    if (args.value(1) == QStringLiteral("bench")) return bench();
    if (args.value(1) == QStringLiteral("e2e") && args.size() >= 3) return e2e(args);
    std::fprintf(stderr, "usage: zelvar_browser_probe shot OUT.png WIDTH HEIGHT [local|remote] | bench\n");
    return 2;
}
