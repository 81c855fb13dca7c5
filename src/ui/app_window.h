#pragma once
// The root window's surroundings: its first size from the screen it opens on, and the
// system's light or dark setting, followed while the program runs.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QRect>
#include <QSize>
#include <optional>

namespace zelvar {

// The first window size for a screen's available area: portrait shape (8 : 15, at most
// 480 × 900) where it fits, never larger than the area.
QSize initialWindowSize(const QRect& available);
// The smallest size the window may be made, never larger than the area.
QSize minimumWindowSize(const QRect& available);

// Whether the system asks for dark colours, from the application palette; changes of the
// palette (the desktop switching between light and dark) are announced.
class SystemTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
public:
    explicit SystemTheme(QObject* parent = nullptr);
    bool dark() const { return _dark; }
    // Reads the palette again (also called on every palette change).
    void refresh();
    // Tests and the screenshots choose the theme, for every SystemTheme of the process at once
    // (the window's and the one behind the colour roles).
    void setForcedDark(std::optional<bool> dark);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _dark = false;
};

// The same light or dark setting for the colour roles (Theme.qml), which cannot reach the
// window's `appTheme`: both follow the palette and the forced choice of the process. Also the
// colour arithmetic of the roles.
class ThemeMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
public:
    explicit ThemeMode(QObject* parent = nullptr);
    bool dark() const { return _system.dark(); }

    // WCAG 2 contrast ratio of two opaque colours (1 … 21).
    Q_INVOKABLE static double contrast(const QColor& a, const QColor& b);
    // `text` itself when it reaches `ratio` against `background`; otherwise the same hue made
    // darker (on a light background) or lighter (on a dark one) just far enough.
    Q_INVOKABLE static QColor readable(const QColor& text, const QColor& background, double ratio = 4.5);

signals:
    void darkChanged();

private:
    SystemTheme _system;
};

}  // namespace zelvar
