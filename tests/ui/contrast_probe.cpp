/*
 * Collects the text items under a root, grabs the window as pixels and compares each text's
 * blended colour with the commonest colour in its visible rectangle. The result is one message per
 * text whose ratio is too low, so an empty list also comes back when there was nothing to measure.
 * The count kept in _measured tells the two apart and is reset by each call. The helpers split the
 * work: collect() prunes hidden branches, visibleRect() clips to what is on screen, and over() and
 * contrast() do the colour arithmetic.
 */
#include "contrast_probe.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

namespace zelvar::testing {

namespace {

// Undoes the sRGB curve for one component in 0 to 1, since luminance has to be summed from linear
// light.
double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

// Opacity multiplies down the tree: a text at 0.5 inside a panel at 0.5 is drawn at 0.25.
double effectiveOpacity(const QQuickItem* item) {
    double opacity = 1;
    for (const QQuickItem* i = item; i; i = i->parentItem()) opacity *= i->opacity();
    return opacity;
}

// The part of the item that is on screen: within the window and every clipping ancestor.
QRectF visibleRect(const QQuickItem* item) {
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* i = item->parentItem(); i; i = i->parentItem()) {
        if (i->clip()) rect &= i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    }
    if (item->window()) rect &= QRectF(0, 0, item->window()->width(), item->window()->height());
    return rect;
}

// Ties go to whichever colour the hash yields first. An empty area would give black, so the caller
// drops tiny areas beforehand.
QColor mostCommonColour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// Plain source-over blending: white at alpha 0.25 over black gives 0.25 in each component.
QColor over(const QColor& top, double alpha, const QColor& bottom) {
    return QColor::fromRgbF(top.redF() * alpha + bottom.redF() * (1 - alpha),
                            top.greenF() * alpha + bottom.greenF() * (1 - alpha),
                            top.blueF() * alpha + bottom.blueF() * (1 - alpha));
}

void collect(QQuickItem* item, QList<QQuickItem*>& texts) {
    // Returning here skips the children as well, because an invisible or fully transparent parent
    // hides its whole subtree.
    if (!item->isVisible() || item->opacity() <= 0) return;
    if (isText(item)) texts.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, texts);
}

}  // namespace

// The lighter colour goes on top, so argument order does not matter and the result runs from 1 for
// equal colours to 21 for black on white.
double ContrastProbe::contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList ContrastProbe::failures(QQuickItem* root) const {
    // Reset before the early return, so a call without a window reports 0 and not the previous
    // count.
    _measured = 0;
    QStringList out;
    if (!root || !root->window()) return {QStringLiteral("no item in a window")};
    QImage image = root->window()->grabWindow();
    const qreal ratio = image.devicePixelRatio();
    image = image.convertToFormat(QImage::Format_RGB32);
    QList<QQuickItem*> texts;
    collect(root, texts);
    for (QQuickItem* item : texts) {
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty() || !item->isEnabled()) continue;
        const QRectF scene = visibleRect(item);
        // Scene coordinates are logical while the grab is in device pixels: at ratio 2 an item at
        // 10,20 is read from 20,40. Intersecting with the image keeps pixel() within bounds.
        const QRect area = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect() & image.rect();
        if (area.width() < 2 || area.height() < 2) continue;
        const QColor background = mostCommonColour(image, area);
        const QColor colour = item->property("color").value<QColor>();
        const QColor shown = over(colour, colour.alphaF() * effectiveOpacity(item), background);
        const QFont font = item->property("font").value<QFont>();
        // A font sized in points has pixelSize() -1, so points are converted at 4/3 pixels each:
        // 18 pt becomes 24, the large-text limit.
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4.0 / 3.0;
        const bool large = pixels >= 24 || (font.bold() && pixels >= 18.66) || (font.weight() >= QFont::Bold && pixels >= 18.66);
        const double needed = large ? 3.0 : 4.5;
        const double got = contrast(shown, background);
        ++_measured;
        // The small tolerance keeps rounding from failing a ratio that sits exactly on the limit.
        if (got + 1e-6 < needed) {
            out << QStringLiteral("%1 '%2' %3 < %4 (%5 on %6)")
                       .arg(item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                         : item->objectName(),
                            text.left(40), QString::number(got, 'f', 2), QString::number(needed), shown.name(),
                            background.name());
        }
    }
    return out;
}

void ContrastProbe::setDarkDesktop(bool dark) {
    if (!dark) {
        // A default palette carries no explicit colours, so the dark ones set earlier do not
        // linger.
        QGuiApplication::setPalette(QPalette());
        return;
    }
    // What a dark desktop theme (GNOME's Adwaita dark through the gtk3 platform theme) hands over.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x2D, 0x2D, 0x2D));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, Qt::white);
    QGuiApplication::setPalette(p);
}

}  // namespace zelvar::testing
