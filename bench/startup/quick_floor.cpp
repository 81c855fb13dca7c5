// The floor under Zelvar's start-up: the smallest Qt Quick program of the same kind, so that the
// bench shows what any such program costs on the machine before a line of the game runs. It
// opens a window with one label and a progress indicator (what the home page's first frame
// shows), with Qt Quick Controls in the Material style ("controls", as Zelvar) or with plain
// Qt Quick items ("plain"), prints the wall time in ms of its first frame as
// "first-frame-ms N" and runs until it is ended.
//   zelvar_quick_floor controls|plain
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    const bool controls = argc < 2 || std::strcmp(argv[1], "plain") != 0;
    QGuiApplication app(argc, argv);
    if (controls) QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    const QByteArray qml = controls ? QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 480; height: 760; visible: true; title: "floor"
    header: ToolBar { Label { anchors.centerIn: parent; text: "Zelvar"; font.pixelSize: 22 } }
    BusyIndicator { anchors.centerIn: parent; running: true }
}
)")
                                    : QByteArrayLiteral(R"(
import QtQuick
Window {
    width: 480; height: 760; visible: true; title: "floor"
    Text { anchors.horizontalCenter: parent.horizontalCenter; y: 16; text: "Zelvar"; font.pixelSize: 22 }
    Rectangle { anchors.centerIn: parent; width: 48; height: 48; radius: 24; color: "#2196f3" }
}
)");
    engine.loadData(qml);
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            std::printf("first-frame-ms %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    return QGuiApplication::exec();
}
