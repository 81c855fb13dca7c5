// Screenshots of the game page over a known map, and of the home page. (Frame times are
// measured by bench/ui/frame_bench.)
//
//   zelvar_ui_probe screenshot OUT.png WIDTH HEIGHT [dark] [won]
//   zelvar_ui_probe home OUT.png WIDTH HEIGHT [dark] [ar] [filled]
//   zelvar_ui_probe tab-order WIDTH HEIGHT
//     the home page (battlefronts to continue, another player's leaderboard) walked with Tab
//     from the window's start: prints each stop and exits 1 when the order is not the start
//     buttons, the local list, the leaderboard, the nickname, or a stop is out of sight.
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

#include "providers/battlefront_browser.h"
#include "registered_device.h"
#include "ui/app_window.h"
#include "ui/interface_fonts.h"
#include "ui/mine_board_item.h"
#include "ui_harness.h"
#include "window_probe.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

using namespace zelvar;
using zelvar::testing::findItem;
using zelvar::testing::spin;

namespace {

// Other players' battlefronts on the leaderboard's first page.
LevelTop leaderboard() {
    const QStringList names{QStringLiteral("Iron Ridge"), QStringLiteral("Quiet Valley"), QStringLiteral("Red Delta"),
                            QStringLiteral("Fox Hollow"), QStringLiteral("Glass Bay")};
    const QStringList nicknames{QStringLiteral("Valkyrie88"), QStringLiteral("Sapper"), QStringLiteral("Juniper"),
                                QStringLiteral("Nightingale"), QStringLiteral("Lark")};
    LevelTop top{.total = 5, .page = 1, .limit = 10, .totalPages = 1};
    const DateTime t = DateTime::fromMicrosecondsSinceEpoch(1'765'900'000'000'000, true);
    for (int i = 0; i < 5; ++i)
        top.items.push_back(RemoteBattlefront{.uuid = QStringLiteral("remote-%1").arg(i),
                                              .name = names[i],
                                              .miningMethod = BattlefrontMiningMethod(i % 3),
                                              .latestLevel = 60 - i * 7,
                                              .createdAt = t - std::chrono::hours(200 + i),
                                              .lastUpdated = t - std::chrono::hours(2 + i),
                                              .deviceBrief = {.nickname = nicknames[i]}});
    return top;
}

// The name a focus stop goes by: its own, or that of the nearest named item above it.
QString stopName(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->objectName().isEmpty()) return i->objectName();
    return QStringLiteral("(unnamed %1)").arg(QString::fromLatin1(item->metaObject()->className()));
}

// Whether the item is on screen: inside the window and inside every clipping item above it.
bool inSight(QQuickItem* item, QQuickWindow& w) {
    if (!item->isVisible() || item->width() < 1 || item->height() < 1) return false;
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    shown &= QRectF(0, 0, w.width(), w.height());
    for (QQuickItem* i = item->parentItem(); i && !shown.isEmpty(); i = i->parentItem())
        if (i->clip()) shown &= i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    return shown.width() >= 1 && shown.height() >= 1;
}

int walkTabOrder(QQuickWindow& w) {
    w.requestActivate();
    spin(200);
    QStringList stops;
    QStringList faults;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(&w, Qt::Key_Tab);
        spin(60);
        QQuickItem* f = w.activeFocusItem();
        if (!f || f == w.contentItem()) {
            stops << QStringLiteral("(window)");
            faults << QStringLiteral("stop %1 is nothing to be seen").arg(i + 1);
            continue;
        }
        const QString name = stopName(f);
        stops << name;
        if (!inSight(f, w)) {
            const QRectF r = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
            faults << QStringLiteral("stop %1 (%2) is out of sight at %3,%4 %5x%6")
                          .arg(i + 1)
                          .arg(name)
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height());
        }
    }
    std::printf("%s\n", qPrintable(stops.join(QLatin1Char(' '))));
    const auto first = [&](const QString& name) { return stops.indexOf(name); };
    const int start = std::min(first(QStringLiteral("newBattleButton")) < 0 ? 99 : first(QStringLiteral("newBattleButton")),
                               first(QStringLiteral("newBattleButtonBar")) < 0 ? 99 : first(QStringLiteral("newBattleButtonBar")));
    const int local = first(QStringLiteral("localItem"));
    const int board = first(QStringLiteral("leaderboardRow"));
    const int nickname = first(QStringLiteral("nicknameButton"));
    if (start != 0) faults << QStringLiteral("the first stop is not New battle");
    if (local < 0 || board < 0 || nickname < 0) faults << QStringLiteral("a part was never reached");
    else if (!(start < local && local < board && board < nickname))
        faults << QStringLiteral("not start buttons, local list, leaderboard, nickname");
    for (const QString& fault : faults) std::printf("fault: %s\n", qPrintable(fault));
    return faults.isEmpty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerInterfaceFonts();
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
    harness.setLeaderboard(leaderboard());
    harness.newGame(false);
    harness.makeHome();
    SystemTheme theme;
    theme.setForcedDark(dark);
    if (args.contains(QStringLiteral("ar"))) {
        AppLocalizations::setOverrideLanguageCode(QStringLiteral("ar"));
        harness.texts()->refresh();
    }
    // The home page's battlefront browser (made before the engine, so it outlives the page).
    std::unique_ptr<BattlefrontBrowser> browser;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The page's inputs, set once the game it shows exists.
    auto expose = [&] { harness.exposeTo(engine.rootContext(), &theme); };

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

    const bool tabOrder = mode == QLatin1String("tab-order") && args.size() >= 4;
    if (tabOrder || (mode == QLatin1String("home") && args.size() >= 5)) {
        if (tabOrder || args.contains(QStringLiteral("filled"))) {
            // A battlefront played and left: the continue button shows.
            harness.setMines({QVariantList{14, 28}, QVariantList{15, 28}, QVariantList{14, 29}});
            QCoro::waitFor(harness.game().startNewBattle(QStringLiteral("Battlefront 1"), false));
            QCoro::waitFor(harness.game().handleCellClick(0, 0, false, false));
            harness.storeBattlefronts(2, 1, 0);
            harness.makeHome();
        }
        expose();
        // The battlefront browser under the buttons, as the game shows it.
        browser = std::make_unique<BattlefrontBrowser>(*harness.battlefronts(),
                                                       std::make_shared<testing::RegisteredDevice>());
        engine.rootContext()->setContextProperty(QStringLiteral("appBrowser"), browser.get());
        engine.loadData(QStringLiteral("import Zelvar\nMain { width: %1; height: %2 }")
                            .arg(args[tabOrder ? 2 : 3].toInt())
                            .arg(args[tabOrder ? 3 : 4].toInt())
                            .toUtf8());
        auto* w = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!w) return 1;
        spin(100);
        if (tabOrder) return walkTabOrder(*w);
        const QPointF corner(w->width() - 2, w->height() - 2);
        QMouseEvent move(QEvent::MouseMove, corner, w->mapToGlobal(corner), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        spin(600);
        const QImage shot = w->grabWindow();
        if (!shot.save(args[2])) return 2;
        std::printf("wrote %s (%dx%d)\n", qPrintable(args[2]), shot.width(), shot.height());
        return 0;
    }
    std::fprintf(stderr, "usage: zelvar_ui_probe screenshot OUT.png WIDTH HEIGHT [dark]\n");
    return 64;
}
