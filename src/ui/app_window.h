#pragma once
// The root window's surroundings: its first size from the screen it opens on, and the
// system's light or dark setting, followed while the program runs.
#include <QtQml/qqmlregistration.h>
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
    // Tests and the screenshots choose the theme.
    void setForcedDark(std::optional<bool> dark);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _dark = false;
    std::optional<bool> _forced;
};

}  // namespace zelvar
