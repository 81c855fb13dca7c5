// Screenshots and timings of the battlefront browser over a generated store and a scripted
// leaderboard.
//
//   zelvar_browser_probe shot OUT.png WIDTH HEIGHT [local|remote]
//   zelvar_browser_probe bench
//
// `shot` shows the lists (portrait) or the columns (landscape), with a local or a remote
// battlefront selected. `bench` reports the time to show a list of 1,000 battlefronts and a
// battlefront of 500 levels with its records, and the frame times while both are scrolled.
#include <QElapsedTimer>
#include <QGuiApplication>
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

#include "core/util/clock.h"
#include "core/util/errors.h"
#include "core/util/run_task.h"
#include "engine/engine_fixture.h"
#include "providers/battlefront_browser.h"
#include "providers/battlefront_notifier.h"
#include "ui/ui_texts.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;

namespace {

class ProbeCloud final : public BattlefrontCloud {
public:
    LevelTop top;
    RemoteBattlefrontDetail detail;
    QCoro::Task<bool> waitForDeviceRegistration() override { co_return true; }
    void setSyncCompleteCallback(std::function<void()>) override {}
    QCoro::Task<LevelTop> getLevelTop(int) override {
        LevelTop copy = top;
        co_return copy;
    }
    QCoro::Task<RemoteBattlefrontDetail> getRemoteBattlefrontDetail(QString) override {
        RemoteBattlefrontDetail copy = detail;
        co_return copy;
    }
    QCoro::Task<RemoteBattlefrontData> getRemoteBattlefrontAll(QString) override {
        throw GeneralException(QStringLiteral("not in the probe"));
    }
};

class ProbeDevice final : public BrowserCloud {
public:
    bool isDeviceRegistered() const override { return true; }
    QString deviceNickname() const override { return QStringLiteral("Commander"); }
    QCoro::Task<> retryDeviceRegistration() override { co_return; }
    QCoro::Task<> updateNicknameAsync(QString) override { co_return; }
    QCoro::Task<> syncImmediately() override { co_return; }
};

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds from `action` to the end of the next frame.
double timeToFrame(QQuickWindow* w, const std::function<void()>& action) {
    bool drawn = false;
    auto c = QObject::connect(
        w, &QQuickWindow::afterRendering, w, [&] { drawn = true; }, Qt::DirectConnection);
    QElapsedTimer t;
    t.start();
    action();
    w->update();
    while (!drawn && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QObject::disconnect(c);
    return t.nsecsElapsed() / 1e6;
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<zelvar::testing::TestDatabase> db;
    ProbeCloud cloud;
    std::unique_ptr<BattlefrontNotifier> holder;
    std::unique_ptr<BattlefrontBrowser> browser;
    UiTexts texts;

    Fixture() {
        db = std::make_unique<zelvar::testing::TestDatabase>(dir.path());
        texts.setSystemLocale(AppLocale{QStringLiteral("en"), {}, {}});
        texts.refresh();
    }
    DatabaseService& database() { return *db->service; }

    void battlefront(int i, int latestLevel, bool locked = false, std::optional<QString> description = std::nullopt) {
        const DateTime t = now() - std::chrono::minutes(i * 37);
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
    void levels(const QString& bf, int count, int branchesEvery) {
        const DateTime base = now() - std::chrono::hours(48);
        for (int level = 0; level < count; ++level) {
            const int maps = level % branchesEvery == branchesEvery - 1 ? 3 : 1;
            for (int k = 0; k < maps; ++k) {
                const QString uuid = QStringLiteral("%1-m%2-%3").arg(bf).arg(level).arg(k);
                const DateTime made = base + std::chrono::minutes(level * 10 + k);
                MapData m{
                    .uuid = uuid, .mineCount = 81 + level, .createdAt = made, .level = level, .battlefrontUuid = bf};
                if (level < count - 1) m.completedAt = made + std::chrono::minutes(5);
                runTask(database().saveMap(m));
                const bool won = level < count - 1 && k == 0;
                runTask(database().saveRecord(
                    GameRecord({.uuid = uuid + QStringLiteral("-r"),
                                .mapUuid = uuid,
                                .startTime = made,
                                .endTime = won || k > 0 ? std::optional(made + std::chrono::seconds(95)) : std::nullopt,
                                .isCompleted = won || k > 0,
                                .isWin = won,
                                .duration = std::chrono::seconds(95),
                                .lastModifiedTime = made + std::chrono::seconds(95),
                                .miningMethod = k % 2 ? MiningMethod::flag : MiningMethod::blind})));
            }
        }
    }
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
        cloud.detail = RemoteBattlefrontDetail{.uuid = QStringLiteral("remote-0"),
                                               .name = names[0],
                                               .createdAt = now() - std::chrono::hours(200),
                                               .lastUpdated = now() - std::chrono::hours(2),
                                               .latestLevel = 60,
                                               .description = QStringLiteral("Held since the first thaw."),
                                               .deviceBrief = DeviceBrief{.nickname = QStringLiteral("Valkyrie88")}};
        for (int level = 0; level < 12; ++level) {
            std::vector<MapBrief> maps;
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
    void start() {
        holder = std::make_unique<BattlefrontNotifier>(database(), cloud);
        browser = std::make_unique<BattlefrontBrowser>(*holder, std::make_shared<ProbeDevice>());
        runTask(holder->loadLocalBattlefronts());
    }
};

const char* kQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvar
ApplicationWindow {
    id: window
    visible: true
    Material.theme: Material.Light
    Material.accent: "#2196F3"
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
    engine.rootContext()->setContextProperty(QStringLiteral("probeBrowser"), f.browser.get());
    engine.rootContext()->setContextProperty(QStringLiteral("probeTexts"), &f.texts);
    auto* component = new QQmlComponent(&engine);
    component->setData(kQml, QUrl(QStringLiteral("qrc:/probe/Browser.qml")));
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

int shot(const QStringList& args) {
    const QString out = args.value(2);
    const int width = args.value(3).toInt();
    const int height = args.value(4).toInt();
    const QString select = args.value(5);
    Fixture f;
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
        QMetaObject::invokeMethod(view, "selectLocal", Q_ARG(QVariant, QStringLiteral("bf-0")));
    } else if (select == QStringLiteral("remote")) {
        QMetaObject::invokeMethod(view, "selectRemote", Q_ARG(QVariant, QStringLiteral("remote-0")));
    }
    spin(600);
    if (QQuickItem* level = findItem(w->contentItem(), QStringLiteral("expandButton")); level && !portrait)
        QMetaObject::invokeMethod(level, "clicked");
    spin(300);
    const bool ok = w->grabWindow().save(out);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(out));
    return ok ? 0 : 1;
}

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
        frames.push_back(timeToFrame(w, [&] {
            const double y = view->property("contentY").toDouble();
            view->setProperty("contentY", y + 40);
        }));
    }
    std::printf("%s: scrolling 240 frames of 40 px: frame p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", what,
                percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0));
}

int bench() {
    Fixture f;
    for (int i = 0; i < 1000; ++i) f.battlefront(i, i == 0 ? 499 : i % 60, false, std::nullopt);
    f.levels(QStringLiteral("bf-0"), 500, 7);
    f.leaderboard();
    QElapsedTimer t;
    t.start();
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
        shows.push_back(timeToFrame(w, [&] { zelvar::runTask(f.holder->loadLocalBattlefronts()); }));
    std::printf("local list of 1000 battlefronts: reload to next frame p50 %.1f ms, max %.1f ms\n",
                percentile(shows, 0.5), percentile(shows, 1.0));
    scrollFrames(w, QStringLiteral("localListView"), "local list");

    std::vector<double> selects;
    for (int round = 0; round < 5; ++round) {
        zelvar::runTask(f.holder->clearSelection());
        spin(50);
        selects.push_back(timeToFrame(w, [&] {
            QMetaObject::invokeMethod(view, "selectLocal", Q_ARG(QVariant, QStringLiteral("bf-0")));
            spin(0);
        }));
    }
    spin(100);
    std::printf("battlefront of 500 levels (%d maps with records): select to next frame p50 %.1f ms, max %.1f ms\n",
                500 + 2 * (500 / 7), percentile(selects, 0.5), percentile(selects, 1.0));
    scrollFrames(w, QStringLiteral("levelView"), "500-level list");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("shot") && args.size() >= 5) return shot(args);
    if (args.value(1) == QStringLiteral("bench")) return bench();
    std::fprintf(stderr, "usage: zelvar_browser_probe shot OUT.png WIDTH HEIGHT [local|remote] | bench\n");
    return 2;
}
