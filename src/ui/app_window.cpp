/*
 * Picks the window's size and decides whether the interface is dark. SystemTheme reads the
 * application palette, unless a process-wide forced choice overrides it, and signals when the
 * answer flips; ThemeMode owns a SystemTheme and passes that signal on. Living themes are kept in
 * a shared list so that a new forced choice reaches them at once. The colour functions measure
 * contrast and shift a text colour until it stands out enough.
 */
#include "ui/app_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <QList>
#include <optional>

namespace zelvar {

QSize initialWindowSize(const QRect& available) {
    const int areaW = std::max(1, available.width());
    const int areaH = std::max(1, available.height());
    const int height = std::min(900, areaH);
    // With 1040 pixels of height the window is 900 high and 900 * 8 / 15 = 480 wide; with 600 the
    // ratio gives 320, which is raised to 360 if the area is that wide.
    const int width = std::min({480, areaW, std::max(360, height * 8 / 15)});
    return {width, height};
}

QSize minimumWindowSize(const QRect& available) {
    return {std::min(320, std::max(1, available.width())), std::min(400, std::max(1, available.height()))};
}

namespace {
// The process-wide choice of tests and screenshots, and the themes that follow it.
std::optional<bool>& forcedDark() {
    static std::optional<bool> forced;
    return forced;
}
QList<SystemTheme*>& liveThemes() {
    static QList<SystemTheme*> themes;
    return themes;
}
}  // namespace

SystemTheme::SystemTheme(QObject* parent) : QObject(parent) {
    if (qApp) qApp->installEventFilter(this);
    liveThemes().append(this);
    // Without this, setForcedDark would call refresh() on a destroyed theme.
    connect(this, &QObject::destroyed, [this] { liveThemes().removeAll(this); });
    refresh();
}

void SystemTheme::refresh() {
    // Qt 6.4 has no colour-scheme query; the platform theme's palette tells light from dark.
    const auto& forced = forcedDark();
    const bool dark = forced ? *forced : QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark == _dark) return;
    _dark = dark;
    emit darkChanged();
}

void SystemTheme::setForcedDark(std::optional<bool> dark) {
    // Stored before the loop because refresh() reads it; nullopt hands the decision back to the
    // palette.
    forcedDark() = dark;
    for (SystemTheme* theme : liveThemes()) theme->refresh();
}

bool SystemTheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) refresh();
    return QObject::eventFilter(watched, event);
}

}  // namespace zelvar

namespace zelvar {

ThemeMode::ThemeMode(QObject* parent) : QObject(parent) {
    connect(&_system, &SystemTheme::darkChanged, this, &ThemeMode::darkChanged);
}

namespace {
double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
}  // namespace

double ThemeMode::contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// At a background luminance of 0.18 black and white contrast about equally, 0.23 / 0.05 = 4.6 and
// 1.05 / 0.23 = 4.57, so the default ratio can be met on either side of the switch.
QColor ThemeMode::readable(const QColor& text, const QColor& background, double ratio) {
    if (!text.isValid() || !background.isValid() || contrast(text, background) >= ratio) return text;
    // Towards black on a light background, towards white on a dark one, keeping hue and
    // saturation; the first lightness that reaches the ratio.
    const bool darken = luminance(background) > 0.18;
    float h = 0, s = 0, l = 0, a = 0;
    text.getHslF(&h, &s, &l, &a);
    for (int step = 1; step <= 100; ++step) {
        const float next = darken ? l * (1.0f - step / 100.0f) : l + (1.0f - l) * step / 100.0f;
        const QColor candidate = QColor::fromHslF(h, s, next, a);
        if (contrast(candidate, background) >= ratio) return candidate;
    }
    // Reached when even the end of the scale misses the ratio; unlike the candidates, this colour
    // does not keep the text's alpha.
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace zelvar
