// Frame times of the game page in a real window, over the real store.
//
//   frame_bench [ROUNDS]
//   frame_bench clicks [CLICKS]
//
// The first reports, for each measurement, the time from the action to the end of the next
// frame: a tap whose flood opens 476 cells, a redraw at a new zoom (the end of a pinch), a tick
// of the game clock, and the frames of a pinch and of a pan. The second puts 2,000 finished
// records of 300 actions (about 33 MB) in the records box and then flags and unflags a cell
// through the window CLICKS times (1,500 by default): every click saves the growing record, and
// the box is compacted every 301st save. Run each once with the software renderer and once
// with OpenGL:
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

#include "common/finished_record.h"
#include "ui/app_window.h"
#include "ui/mine_board_item.h"
#include "ui_harness.h"
#include "window_probe.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;
using zelvar::testing::findItem;
using zelvar::testing::spin;
using zelvar::testing::timeToNextFrame;

namespace {

double at(const std::vector<double>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-36s n=%4zu  median %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  p99.9 %6.2f ms  max %6.2f ms\n", what,
                v.size(), at(v, 0.5), at(v, 0.95), at(v, 0.99), at(v, 0.999), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const bool clicks = app.arguments().value(1) == QLatin1String("clicks");
    const int rounds = std::max(1, app.arguments().value(clicks ? 2 : 1, clicks ? QStringLiteral("1500") : QStringLiteral("60")).toInt());

    testing::UiHarness harness;
    if (clicks) {
        for (int i = 0; i < 2000; ++i) QCoro::waitFor(harness.database().saveRecord(bench::finishedRecord(i, 300)));
        // A ring of mines round a free cell near the top: the first tap opens the rest of the
        // board and the game goes on.
        QVariantList ring;
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x)
                if (x != 3 || y != 3) ring.append(QVariant(QVariantList{x, y}));
        harness.setMines(ring);
    }
    harness.newGame(false);
    harness.makeHome();
    SystemTheme theme;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    harness.exposeTo(engine.rootContext(), &theme);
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

    if (clicks) {
        // Open the board, then flag and unflag one closed cell, each click saved.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, board->mapToScene(board->cellCenter(10, 10)).toPoint());
        spin(50);
        const QPoint flagAt = board->mapToScene(board->cellCenter(2, 2)).toPoint();
        std::vector<double> frames;
        const int actionsBefore = harness.game().totalActions();
        for (int i = 0; i < rounds; ++i) {
            frames.push_back(timeToNextFrame(w, [&] { QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, flagAt); }));
            spin(2);
        }
        std::printf("renderer %s, platform %s, 2,000 finished records in the box\n",
                    w->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "OpenGL",
                    qPrintable(QGuiApplication::platformName()));
        if (harness.game().totalActions() - actionsBefore != rounds) {
            std::fprintf(stderr, "the clicks were not all recorded (%d of %d)\n", harness.game().totalActions() - actionsBefore, rounds);
            return 3;
        }
        report("flag click -> frame, 2,000 records", frames);
        return 0;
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
        // A player's tap holds the button down a while (tens of milliseconds): the press's own
        // frame is drawn before the release opens the flood, and is not counted with it.
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p.toPoint());
        spin(40);
        if (harness.game().unrevealedCount() != 480) {
            std::fprintf(stderr, "the press opened cells before its release (round %d)\n", i);
            return 3;
        }
        flood.push_back(
            timeToNextFrame(w, [&] { QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p.toPoint()); }));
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
