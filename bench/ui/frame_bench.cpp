// Frame times of the game page in a real window, over the real store.
//
//   frame_bench [ROUNDS]
//
// Reports, for each measurement, the time from the action to the end of the next frame: a tap
// whose flood opens 476 cells, a redraw at a new zoom (the end of a pinch), a tick of the game
// clock, and the frames of a pinch and of a pan. Run it once with the software renderer and
// once with OpenGL:
//
//   QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build/bench/ui/frame_bench
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/bench/ui/frame_bench
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "ui/app_window.h"
#include "ui/mine_board_item.h"
#include "ui_harness.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;

namespace {

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds from `action` to the end of the frame that follows it.
double timeToNextFrame(QQuickWindow* w, const std::function<void()>& action) {
    bool swapped = false;
    auto c = QObject::connect(
        w, &QQuickWindow::afterRendering, w, [&] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer t;
    t.start();
    action();
    w->update();
    while (!swapped && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = t.nsecsElapsed() / 1e6;
    QObject::disconnect(c);
    return ms;
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

double at(const std::vector<double>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-36s n=%4zu  median %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what, v.size(),
                at(v, 0.5), at(v, 0.95), at(v, 0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int rounds = std::max(1, app.arguments().value(1, QStringLiteral("60")).toInt());

    testing::UiHarness harness;
    harness.newGame(false);
    harness.makeHome();
    SystemTheme theme;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    auto* ctx = engine.rootContext();
    ctx->setContextProperty(QStringLiteral("appGame"), harness.controller());
    ctx->setContextProperty(QStringLiteral("appSettings"), harness.settings());
    ctx->setContextProperty(QStringLiteral("appTexts"), harness.texts());
    ctx->setContextProperty(QStringLiteral("appHome"), harness.home());
    ctx->setContextProperty(QStringLiteral("appTheme"), &theme);
    ctx->setContextProperty(QStringLiteral("appScreen"), QVariant::fromValue<QObject*>(nullptr));
    ctx->setContextProperty(QStringLiteral("appSystemDark"), false);
    engine.loadData("import Zelvar\nMain { width: 480; height: 900 }");
    auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!w) return 1;
    QMetaObject::invokeMethod(findItem(w->contentItem(), QStringLiteral("appRoot")), "showGame");
    spin(500);
    auto* board = qobject_cast<MineBoardItem*>(findItem(w->contentItem(), QStringLiteral("boardItem")));
    auto* view = findItem(w->contentItem(), QStringLiteral("mineBoard"));
    if (!board || !view) {
        std::fprintf(stderr, "no board on the page\n");
        return 1;
    }

    // The flood: the known map has three mines in one corner, so a tap on the other corner
    // opens all but four cells and the game goes on, its clock running.
    std::vector<double> flood, tick;
    for (int i = 0; i < rounds; ++i) {
        harness.controller()->restartCurrentLevel();
        spin(30);
        view->setProperty("contentX", 0);
        view->setProperty("contentY", 0);
        spin(30);
        const QPointF p = board->mapToScene(board->cellCenter(0, 0));
        flood.push_back(timeToNextFrame(w, [&] { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p.toPoint()); }));
        if (harness.game().unrevealedCount() != 4) {
            std::fprintf(stderr, "the flood did not open 476 cells (%d hidden, round %d)\n",
                         harness.game().unrevealedCount(), i);
            return 3;
        }
        spin(20);
        for (int s = 0; s < 3; ++s) {
            tick.push_back(timeToNextFrame(w, [&] { harness.advance(1000); }));
            spin(10);
        }
    }

    // A pinch: every frame of the gesture, then the board drawn again at the zoom it ended.
    std::vector<double> pinch, redraw;
    for (int round = 0; round < rounds; ++round) {
        QMetaObject::invokeMethod(view, "beginInteraction");
        for (int i = 0; i < 10; ++i) {
            const double z = 1.0 + 0.5 * std::sin((round * 10 + i) / 37.0 * 6.2832);
            pinch.push_back(timeToNextFrame(w, [&] {
                QMetaObject::invokeMethod(view, "adoptScale", Q_ARG(QVariant, z), Q_ARG(QVariant, 240.0),
                                          Q_ARG(QVariant, 400.0));
            }));
        }
        redraw.push_back(timeToNextFrame(w, [&] {
            QMetaObject::invokeMethod(view, "endInteraction");
            QMetaObject::invokeMethod(view, "commitZoom");
        }));
        spin(80);
    }
    QMetaObject::invokeMethod(view, "adoptScale", Q_ARG(QVariant, 1.6), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0));
    spin(50);
    std::vector<double> pan;
    for (int i = 0; i < 2 * rounds; ++i) {
        const double y = (i % 60) * 10.0;
        pan.push_back(timeToNextFrame(w, [&] { view->setProperty("contentY", y); }));
    }

    std::printf("renderer %s, platform %s, window 480x900, dpr %.1f\n",
                w->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "OpenGL",
                qPrintable(QGuiApplication::platformName()), w->devicePixelRatio());
    report("tap -> frame after 476-cell flood", flood);
    report("redraw at a new zoom -> frame", redraw);
    report("clock tick -> frame", tick);
    report("pinch step -> frame", pinch);
    report("pan step -> frame", pan);
    return 0;
}
