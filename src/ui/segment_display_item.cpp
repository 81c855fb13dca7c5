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
    if (v == _digits || v <= 0) return;
    _digits = v;
    resize();
    emit changed();
}

void SegmentDisplayItem::resize() {
    setImplicitWidth(2 * kMargin + 2 * kPadX + _digits * kDigitW + (_digits - 1) * kGap);
    setImplicitHeight(2 * kPadY + kDigitH);
}

QString SegmentDisplayItem::padNumber(int value, int digits) {
    const QString text = QString::number(value);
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
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return {};
    return table[static_cast<std::size_t>(ch.unicode() - '0')];
}

void SegmentDisplayItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    const double sx = width() / implicitWidth(), sy = height() / implicitHeight();
    p->scale(sx, sy);
    QPainterPath box;
    box.addRoundedRect(QRectF(kMargin, 0, implicitWidth() - 2 * kMargin, implicitHeight()), 2, 2);
    p->fillPath(box, _background);
    const QString text = padNumber(_value, _digits);
    for (int i = 0; i < text.size(); ++i) {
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

CoolingMaskItem::CoolingMaskItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &CoolingMaskItem::inputsChanged, this, [this] { update(); });
    connect(this, &CoolingMaskItem::progressChanged, this, [this] { update(); });
}

void CoolingMaskItem::setDurationMs(int v) {
    if (v == _durationMs) return;
    // The animation keeps its place in time: rescale the start so progress is unchanged.
    _durationMs = v;
    if (_running) _startedAt = QDateTime::currentMSecsSinceEpoch() - static_cast<qint64>(_progress * v);
    emit inputsChanged();
}

void CoolingMaskItem::setRunning(bool v) {
    if (v == _running) return;
    _running = v;
    if (v) {
        _startedAt = QDateTime::currentMSecsSinceEpoch() - static_cast<qint64>(_progress * _durationMs);
        if (!_timerId) _timerId = startTimer(16);
    } else {
        if (_timerId) killTimer(_timerId);
        _timerId = 0;
        _progress = 0;
        emit progressChanged();
    }
    emit inputsChanged();
}

void CoolingMaskItem::setCycle(int v) {
    if (v == _cycle) return;
    _cycle = v;
    _progress = 0;
    if (_running) {
        _startedAt = QDateTime::currentMSecsSinceEpoch();
        if (!_timerId) _timerId = startTimer(16);
    }
    emit progressChanged();
    emit inputsChanged();
}

void CoolingMaskItem::timerEvent(QTimerEvent* e) {
    if (e->timerId() != _timerId) return QQuickPaintedItem::timerEvent(e);
    tick();
}

void CoolingMaskItem::tick() {
    const double p =
        _durationMs <= 0
            ? 1.0
            : std::min(1.0, (QDateTime::currentMSecsSinceEpoch() - _startedAt) / static_cast<double>(_durationMs));
    if (p != _progress) {
        _progress = p;
        emit progressChanged();
    }
    if (p >= 1.0) {
        killTimer(_timerId);
        _timerId = 0;
        emit finished();
    }
}

QString CoolingMaskItem::text() const {
    const double d = _durationMs / 1000.0;
    return QString::number(std::max(0.0, d - _progress * d), 'f', 1) + QStringLiteral("s");
}

void CoolingMaskItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(0, 0, width(), height());
    QPainterPath shape;
    if (_circular)
        shape.addEllipse(box);
    else
        shape.addRect(box);
    p->fillPath(shape, QColor::fromRgba(0x4DF44336));
    if (_running) {
        const double v = 1.0 - _progress;  // clip value: 1 → 0
        if (v < 1.0) {
            QPainterPath hole;
            const double d = box.width() * std::sqrt(std::max(0.0, v));
            hole.addEllipse(box.center(), d / 2, d / 2);
            p->fillPath(shape.subtracted(hole), QColor::fromRgba(0x1AF44336));
        }
    }
    QFont f = p->font();
    f.setBold(true);
    f.setPixelSize(std::max(1, static_cast<int>(0.375 * box.width())));
    p->setFont(f);
    p->setPen(QColor::fromRgba(_overMax ? 0xCCFFEB3B : 0xCCFFFFFF));
    p->drawText(box, Qt::AlignCenter, text());
}

}  // namespace zelvar
