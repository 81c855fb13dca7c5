/*
 * Draws a countdown and signals its end. Progress runs from 0 to 1 and is worked out from the wall
 * clock against _startedAt, so late timer ticks do not stretch the pause. The setters move
 * _startedAt and start the timer; tick() updates progress and stops the timer at 1, while _running
 * stays set so that a new cycle can start the count again.
 */
#include "ui/cooling_mask_item.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace zelvar {

CoolingMaskItem::CoolingMaskItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &CoolingMaskItem::inputsChanged, this, [this] { update(); });
    connect(this, &CoolingMaskItem::progressChanged, this, [this] { update(); });
}

void CoolingMaskItem::setDurationMs(int v) {
    if (v == _durationMs) return;
    // The animation keeps its place in time: rescale the start so progress is unchanged.
    _durationMs = v;
    // At progress 0.25 a new duration of 2000 ms puts the start 500 ms back, leaving 1500 ms to
    // run.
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
        // The timer is gone if the previous countdown ran out; one that is still ticking is kept.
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
    // The id is cleared before finished(), so a handler that sets a new cycle there gets a fresh
    // timer.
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
            // The square root makes the hole's area, not its diameter, shrink evenly: at progress
            // 0.75 the diameter is half the width and a quarter of the area is left.
            const double d = box.width() * std::sqrt(std::max(0.0, v));
            hole.addEllipse(box.center(), d / 2, d / 2);
            p->fillPath(shape.subtracted(hole), QColor::fromRgba(0x1AF44336));
        }
    }
    QFont f = p->font();
    f.setBold(true);
    // A 40-pixel mask gets 15-pixel digits; the floor of 1 is needed because Qt does not accept a
    // pixel size of 0.
    f.setPixelSize(std::max(1, static_cast<int>(0.375 * box.width())));
    p->setFont(f);
    p->setPen(QColor::fromRgba(_overMax ? 0xCCFFEB3B : 0xCCFFFFFF));
    p->drawText(box, Qt::AlignCenter, text());
}

}  // namespace zelvar
