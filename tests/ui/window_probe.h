#pragma once
// Helpers of the programs that drive a real window: screenshots, frame times.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>

namespace zelvar::testing {

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds from `action` to the end of the frame that follows it (at most ten seconds).
inline double timeToNextFrame(QQuickWindow* w, const std::function<void()>& action) {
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

// The visible item named `name` among `item` and its visual descendants.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

}  // namespace zelvar::testing
