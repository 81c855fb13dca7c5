/*
 * Draws a zero-padded number as seven-segment digits, laid out in fixed units and stretched to the
 * item's size. A setter that changes something emits changed(), which the constructor ties to
 * update(), so a new value or colour reaches the screen through the next paint. Painting turns the
 * value into text, the text into segment flags, and the flags into bevelled lit shapes or plain
 * unlit rectangles. The flags and the rectangles share one index order, a to g, and must be kept
 * in step.
 */
#include "ui/segment_display_item.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace zelvar {

namespace {
constexpr double kDigitW = 15, kDigitH = 25, kGap = 3, kPadX = 2, kPadY = 1, kMargin = 2;
constexpr double kThickness = 3.2, kBevel = 1.6;

struct SegmentBox {
    QRectF rect;  // within the 14 × 24 drawing area
};

// a, b, c, d, e, f, g placed by their distances from the drawing area's edges.
const std::array<QRectF, 7>& segmentRects() {
    // The area is 1 less than the digit box each way, 14 by 24 inside 15 by 25, because paint()
    // insets it by 0.5 on every side.
    static const double W = 14, H = 24, t = kThickness;
    static const std::array<QRectF, 7> r{
        QRectF(3.2, 0, W - 6.4, t),       // a
        QRectF(W - t, 2.88, t, 7.7),      // b
        QRectF(W - t, 14.1, t, 7.7),      // c
        QRectF(3.2, H - t, W - 6.4, t),   // d
        QRectF(0, 14.1, t, 7.7),          // e
        QRectF(0, 3.2, t, 7.7),           // f
        QRectF(2.56, 10.9, W - 5.12, t),  // g
    };
    return r;
}

QPolygonF litShape(int segment, const QRectF& r) {
    const double w = r.width(), h = r.height(), b = kBevel;
    QPolygonF pts;
    // Tells horizontal bars from upright ones by shape: a is 7.6 by 3.2, and 7.6 > 4.8, while b is
    // 3.2 by 7.7 and falls through.
    if (w > 1.5 * h) {
        if (segment == 0)
            pts << QPointF(0, 0) << QPointF(w, 0) << QPointF(w - b, h) << QPointF(b, h) << QPointF(0, h / 2);
        else if (segment == 3)
            pts << QPointF(b, 0) << QPointF(w - b, 0) << QPointF(w, h / 2) << QPointF(w, h) << QPointF(0, h)
                << QPointF(0, h / 2);
        else
            pts << QPointF(b, 0) << QPointF(w - b, 0) << QPointF(w, h / 2) << QPointF(w - b, h) << QPointF(b, h)
                << QPointF(0, h / 2);
    } else if (segment == 1 || segment == 2) {
        // Right-hand uprights are cut on their left, inner side; the branch below mirrors this for
        // e and f.
        pts << QPointF(0, b) << QPointF(w / 2, 0) << QPointF(w, 0) << QPointF(w, h) << QPointF(w / 2, h)
            << QPointF(0, h - b);
    } else {
        pts << QPointF(0, 0) << QPointF(w / 2, 0) << QPointF(w, b) << QPointF(w, h - b) << QPointF(w / 2, h)
            << QPointF(0, h);
    }
    return pts.translated(r.topLeft());
}
}  // namespace

SegmentDisplayItem::SegmentDisplayItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &SegmentDisplayItem::changed, this, [this] { update(); });
    resize();
}

void SegmentDisplayItem::setValue(int v) {
    if (v == _value) return;
    _value = v;
    emit changed();
}

void SegmentDisplayItem::setDigits(int v) {
    // Rejecting zero and less keeps the implicit width positive, and paint() divides by it.
    if (v == _digits || v <= 0) return;
    _digits = v;
    resize();
    emit changed();
}

void SegmentDisplayItem::resize() {
    // Three digits give 4 + 4 + 45 + 6 = 59 wide.
    setImplicitWidth(2 * kMargin + 2 * kPadX + _digits * kDigitW + (_digits - 1) * kGap);
    setImplicitHeight(2 * kPadY + kDigitH);
}

QString SegmentDisplayItem::padNumber(int value, int digits) {
    const QString text = QString::number(value);
    // Keeps the low digits: 1234 in three places shows 234. A minus sign counts as a character, so
    // -5 becomes "0-5" with a blank middle place.
    if (text.size() > digits) return text.right(digits);
    return text.rightJustified(digits, QLatin1Char('0'));
}

std::array<bool, 7> SegmentDisplayItem::segmentsFor(QChar ch) {
    static const std::array<std::array<bool, 7>, 10> table{{
        {1, 1, 1, 1, 1, 1, 0},
        {0, 1, 1, 0, 0, 0, 0},
        {1, 1, 0, 1, 1, 0, 1},
        {1, 1, 1, 1, 0, 0, 1},
        {0, 1, 1, 0, 0, 1, 1},
        {1, 0, 1, 1, 0, 1, 1},
        {1, 0, 1, 1, 1, 1, 1},
        {1, 1, 1, 0, 0, 0, 0},
        {1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 0, 1, 1},
    }};
    // This check also guards the table index below.
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return {};
    return table[static_cast<std::size_t>(ch.unicode() - '0')];
}

void SegmentDisplayItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    // The two axes scale separately, so a size with other proportions stretches the digits.
    const double sx = width() / implicitWidth(), sy = height() / implicitHeight();
    p->scale(sx, sy);
    QPainterPath box;
    box.addRoundedRect(QRectF(kMargin, 0, implicitWidth() - 2 * kMargin, implicitHeight()), 2, 2);
    p->fillPath(box, _background);
    const QString text = padNumber(_value, _digits);
    for (int i = 0; i < text.size(); ++i) {
        // Digits start 18 units apart: 4, 22, 40.
        const QPointF origin(kMargin + kPadX + i * (kDigitW + kGap), kPadY);
        QPainterPath digitBox;
        digitBox.addRoundedRect(QRectF(origin, QSizeF(kDigitW, kDigitH)), 2, 2);
        p->fillPath(digitBox, _background);
        const QPointF area = origin + QPointF(0.5, 0.5);
        const auto on = segmentsFor(text[i]);
        for (int s = 0; s < 7; ++s) {
            const QRectF r = segmentRects()[static_cast<std::size_t>(s)].translated(area);
            if (on[static_cast<std::size_t>(s)]) {
                p->setBrush(_lit);
                p->drawPolygon(litShape(s, r));
            } else {
                p->fillRect(r, _unlit);
            }
        }
    }
}

}  // namespace zelvar
