#include "ui/app_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <optional>

namespace zelvar {

QSize initialWindowSize(const QRect& available) {
    const int areaW = std::max(1, available.width());
    const int areaH = std::max(1, available.height());
    const int height = std::min(900, areaH);
    const int width = std::min({480, areaW, std::max(360, height * 8 / 15)});
    return {width, height};
}

QSize minimumWindowSize(const QRect& available) {
    return {std::min(320, std::max(1, available.width())), std::min(400, std::max(1, available.height()))};
}

SystemTheme::SystemTheme(QObject* parent) : QObject(parent) {
    if (qApp) qApp->installEventFilter(this);
    refresh();
}

void SystemTheme::refresh() {
    // Qt 6.4 has no colour-scheme query; the platform theme's palette tells light from dark.
    const bool dark = _forced ? *_forced : QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark == _dark) return;
    _dark = dark;
    emit darkChanged();
}

void SystemTheme::setForcedDark(std::optional<bool> dark) {
    _forced = dark;
    refresh();
}

bool SystemTheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) refresh();
    return QObject::eventFilter(watched, event);
}

}  // namespace zelvar
