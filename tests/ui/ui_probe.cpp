// Screenshots and frame timing of the game page over a known map.
//
//   zelvar_ui_probe screenshot OUT.png WIDTH HEIGHT [dark] [won]
//   zelvar_ui_probe home OUT.png WIDTH HEIGHT [dark] [ar] [filled]
//   zelvar_ui_probe frames [ROUNDS]
//
// `frames` reports the time from a tap whose flood opens 476 cells to the end of the next
// frame, and the frame times while the board is zoomed and panned.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>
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

void click(QQuickWindow* w, QPointF p) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p.toPoint());
}

// The item named `name` among the visual descendants of `item`.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2], p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)], worst = v.back();
    std::printf("%-34s n=%3zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", what, v.size(), median, p95, worst);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const bool dark = args.contains(QStringLiteral("dark"));
    if (dark) {
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        p.setColor(QPalette::WindowText, Qt::white);
        QGuiApplication::setPalette(p);
    }

    testing::UiHarness harness;
    harness.newGame(false);
    harness.makeHome();
    SystemTheme theme;
    theme.setForcedDark(dark);
    if (args.contains(QStringLiteral("ar"))) {
        AppLocalizations::setOverrideLanguageCode(QStringLiteral("ar"));
        harness.texts()->refresh();
    }
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The page's inputs, set once the game it shows exists.
    auto expose = [&] {
        auto* ctx = engine.rootContext();
        ctx->setContextProperty(QStringLiteral("appGame"), harness.controller());
        ctx->setContextProperty(QStringLiteral("appSettings"), harness.settings());
        ctx->setContextProperty(QStringLiteral("appTexts"), harness.texts());
        ctx->setContextProperty(QStringLiteral("appHome"), harness.home());
        ctx->setContextProperty(QStringLiteral("appTheme"), &theme);
        ctx->setContextProperty(QStringLiteral("appScreen"), QVariant::fromValue<QObject*>(nullptr));
        ctx->setContextProperty(QStringLiteral("appSystemDark"),
                                QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
    };

    if (mode == QLatin1String("screenshot") && args.size() >= 5) {
        // A game in progress: a flood, a few flags, numbers of several colours.
        harness.setMines({QVariantList{4, 6}, QVariantList{5, 6}, QVariantList{6, 7}, QVariantList{2, 9},
                          QVariantList{9, 4}, QVariantList{10, 12}, QVariantList{11, 12}, QVariantList{12, 11},
                          QVariantList{7, 18}, QVariantList{8, 18}, QVariantList{8, 19}, QVariantList{3, 22},
                          QVariantList{12, 25}, QVariantList{13, 25}, QVariantList{13, 26}, QVariantList{1, 14}});
        harness.newGame(false);
        QCoro::waitFor(harness.game().handleCellClick(0, 0, false, false));
        QCoro::waitFor(harness.game().handleCellClick(4, 6, false, true));
        QCoro::waitFor(harness.game().handleCellClick(5, 6, false, true));
        QCoro::waitFor(harness.game().handleCellClick(8, 18, false, true));
        harness.advance(37000);
        expose();
        // The window has its size from the start, as when the game opens on a desktop.
        engine.loadData(QStringLiteral("import Zelvar\nMain { width: %1; height: %2 }")
                            .arg(args[3].toInt())
                            .arg(args[4].toInt())
                            .toUtf8());
        auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!w) return 1;
        // The game page over the home page, showing the game prepared above.
        QMetaObject::invokeMethod(findItem(w->contentItem(), QStringLiteral("appRoot")), "showGame");
        // The offscreen pointer starts at (0, 0), over the back button: park it in a corner
        // where it hovers nothing.
        spin(100);
        const QPointF corner(w->width() - 2, w->height() - 2);
        QMouseEvent move(QEvent::MouseMove, corner, w->mapToGlobal(corner), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        spin(600);
        if (args.contains(QStringLiteral("won"))) {
            // Win the level through the page, so the result dialog opens.
            harness.setMines({QVariantList{14, 28}, QVariantList{15, 28}, QVariantList{14, 29}});
            QCoro::waitFor(harness.game().restartCurrentLevel());
            harness.controller()->tapCell(0, 0, false, false);
            harness.advance(83000);
            harness.controller()->tapCell(15, 29, false, false);
            spin(600);
        }
        const QImage shot = w->grabWindow();
        if (!shot.save(args[2])) return 2;
        std::printf("wrote %s (%dx%d)\n", qPrintable(args[2]), shot.width(), shot.height());
        return 0;
    }

    if (mode == QLatin1String("home") && args.size() >= 5) {
        if (args.contains(QStringLiteral("filled"))) {
            // A battlefront played and left: the continue button shows.
            harness.setMines({QVariantList{14, 28}, QVariantList{15, 28}, QVariantList{14, 29}});
            QCoro::waitFor(harness.game().startNewBattle(QStringLiteral("Battlefront 1"), false));
            QCoro::waitFor(harness.game().handleCellClick(0, 0, false, false));
            harness.storeBattlefronts(2, 1, 0);
            harness.makeHome();
        }
        expose();
        engine.loadData(QStringLiteral("import Zelvar\nMain { width: %1; height: %2 }")
                            .arg(args[3].toInt())
                            .arg(args[4].toInt())
                            .toUtf8());
        auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!w) return 1;
        spin(100);
        const QPointF corner(w->width() - 2, w->height() - 2);
        QMouseEvent move(QEvent::MouseMove, corner, w->mapToGlobal(corner), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        spin(600);
        const QImage shot = w->grabWindow();
        if (!shot.save(args[2])) return 2;
        std::printf("wrote %s (%dx%d)\n", qPrintable(args[2]), shot.width(), shot.height());
        return 0;
    }
    if (mode == QLatin1String("frames")) {
        const int rounds = args.value(2, QStringLiteral("30")).toInt();
        expose();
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
        std::vector<double> flood, zoom, pan;
        for (int i = 0; i < rounds; ++i) {
            harness.controller()->restartCurrentLevel();
            spin(30);
            view->setProperty("contentX", 0);
            view->setProperty("contentY", 0);
            spin(30);
            const QPointF p = board->mapToScene(board->cellCenter(0, 0));
            flood.push_back(timeToNextFrame(w, [&] { click(w, p); }));
            if (harness.game().unrevealedCount() != 4) {
                std::fprintf(stderr, "the flood did not open 476 cells (%d hidden, state %d, round %d)\n",
                             harness.game().unrevealedCount(), harness.game().gameState(), i);
                return 3;
            }
            spin(20);
        }
        // A pinch: every frame of the gesture, then the drawing at the final zoom.
        std::vector<double> commit;
        for (int round = 0; round < 6; ++round) {
            QMetaObject::invokeMethod(view, "beginInteraction");
            for (int i = 0; i < 60; ++i) {
                const double z = 1.0 + 0.5 * std::sin((round * 60 + i) / 120.0 * 6.2832);
                zoom.push_back(timeToNextFrame(w, [&] {
                    QMetaObject::invokeMethod(view, "adoptScale", Q_ARG(QVariant, z), Q_ARG(QVariant, 240.0),
                                              Q_ARG(QVariant, 400.0));
                }));
            }
            commit.push_back(timeToNextFrame(w, [&] {
                QMetaObject::invokeMethod(view, "endInteraction");
                QMetaObject::invokeMethod(view, "commitZoom");
            }));
            spin(80);
        }
        QMetaObject::invokeMethod(view, "adoptScale", Q_ARG(QVariant, 1.6), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0));
        spin(50);
        for (int i = 0; i < 120; ++i) {
            const double y = (i % 60) * 10.0;
            pan.push_back(timeToNextFrame(w, [&] { view->setProperty("contentY", y); }));
        }
        // The same work without the frame: the engine's part (rules and the store's writes),
        // and a repaint of the flooded board with nothing changed.
        std::vector<double> engineOnly, repaint;
        for (int i = 0; i < rounds; ++i) {
            QCoro::waitFor(harness.game().restartCurrentLevel());
            QElapsedTimer t;
            t.start();
            QCoro::waitFor(harness.game().handleCellClick(0, 0, false, false));
            engineOnly.push_back(t.nsecsElapsed() / 1e6);
            spin(20);
            repaint.push_back(timeToNextFrame(w, [&] { board->update(); }));
        }
        std::printf("platform %s, window 480x900, dpr %.1f\n", qPrintable(QGuiApplication::platformName()),
                    w->devicePixelRatio());
        report("tap -> frame after 476-cell flood", flood);
        report("  of which the engine's click", engineOnly);
        report("repaint of a flooded board", repaint);
        report("pinch zoom step -> frame", zoom);
        report("redraw at the zoom a pinch ended", commit);
        report("pan step -> frame", pan);
        return 0;
    }

    std::fprintf(stderr, "usage: zelvar_ui_probe screenshot OUT.png WIDTH HEIGHT [dark] | frames [ROUNDS]\n");
    return 64;
}
