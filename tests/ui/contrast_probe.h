#pragma once
// What a reader sees of the screens' texts: every visible, enabled text of an item tree against
// what lies behind it on the rendered window, by the WCAG 2 contrast ratio (4.5:1, 3:1 for large
// text). The colour behind a text is the most common colour of the window's pixels within the
// text's visible rectangle (a text's strokes cover the smaller part of it), so cards, chips,
// dialogs and the style's own backgrounds all count as drawn. Also sets the desktop's palette
// light or dark, as a light or dark desktop theme gives it to the program.
#include <QColor>
#include <QObject>
#include <QVariantList>

class QQuickItem;

namespace zelvar::testing {

class ContrastProbe : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One line per text below the ratio it needs: "objectName 'text' 2.1 < 4.5 (#fg on #bg)".
    Q_INVOKABLE QStringList failures(QQuickItem* root) const;
    // How many texts were measured by the last call (a check that measured nothing is no check).
    Q_INVOKABLE int measured() const { return _measured; }
    // The application palette of a dark (or light) desktop theme.
    Q_INVOKABLE void setDarkDesktop(bool dark);

    // The WCAG 2 contrast ratio of two colours (a focus ring against what lies beside it).
    Q_INVOKABLE static double ratio(const QColor& a, const QColor& b) { return contrast(a, b); }
    static double contrast(const QColor& a, const QColor& b);

private:
    mutable int _measured = 0;
};

}  // namespace zelvar::testing
