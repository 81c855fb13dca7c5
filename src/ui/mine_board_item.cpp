#include "ui/mine_board_item.h"

#include <QDateTime>
#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

#include "ui/game_controller.h"

namespace zelvar {

namespace {
// A press held this long counts as the platform's own long press; a release before it is a tap.
constexpr qint64 kPlatformLongPressMs = 500;

QImage tinted(const QImage& src, QColor tint) {
    QImage out = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), tint);
    return out;
}
}  // namespace

MineBoardItem::MineBoardItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    setActiveFocusOnTab(true);
    setAcceptHoverEvents(true);
    setOpaquePainting(true);
    _mine = tinted(QImage(QStringLiteral(":/Zelvar/images/mine.png")), QColor(0xF4, 0x43, 0x36));
    _flag = QImage(QStringLiteral(":/Zelvar/images/flag.png"));
    updateSize();
}

void MineBoardItem::setController(GameController* c) {
    if (_controller == c) return;
    if (_controller) disconnect(_controller, nullptr, this, nullptr);
    _controller = c;
    if (_controller) connect(_controller, &GameController::changed, this, &MineBoardItem::onGameChanged);
    emit controllerChanged();
    update();
}

void MineBoardItem::setColumns(int v) {
    if (v == _columns || v <= 0) return;
    _columns = v;
    updateSize();
}
void MineBoardItem::setRows(int v) {
    if (v == _rows || v <= 0) return;
    _rows = v;
    updateSize();
}
void MineBoardItem::setCellSize(double v) {
    if (qFuzzyCompare(v, _cellSize) || v <= 0) return;
    _cellSize = v;
    updateSize();
}
void MineBoardItem::setZoom(double v) {
    if (qFuzzyCompare(v, _zoom) || v <= 0) return;
    _zoom = v;
    updateSize();
}
void MineBoardItem::setDarkTheme(bool v) {
    if (v == _dark) return;
    _dark = v;
    emit appearanceChanged();
    update();
}
void MineBoardItem::setAcceptsInput(bool v) {
    if (v == _acceptsInput) return;
    _acceptsInput = v;
    if (!v) cancelPress();
    emit acceptsInputChanged();
}
void MineBoardItem::setLongPressMs(int v) {
    if (v == _longPressMs) return;
    _longPressMs = v;
    emit appearanceChanged();
}

void MineBoardItem::updateSize() {
    setImplicitWidth(boardWidth() * _zoom);
    setImplicitHeight(boardHeight() * _zoom);
    setWidth(implicitWidth());
    setHeight(implicitHeight());
    emit geometryInputsChanged();
    update();
}

QPoint MineBoardItem::boardCellAt(int k, int r) const {
    if (landscape()) return {15 - r, k};
    return {k, r};
}

QPoint MineBoardItem::displayPositionOf(int x, int y) const {
    if (landscape()) return {y, 15 - x};
    return {x, y};
}

QRectF MineBoardItem::cellRect(int x, int y) const {
    const QPoint d = displayPositionOf(x, y);
    const double step = _cellSize + 1;
    return QRectF((1 + d.x() * step) * _zoom, (1 + d.y() * step) * _zoom, _cellSize * _zoom, _cellSize * _zoom);
}

QPointF MineBoardItem::cellCenter(int x, int y) const {
    return cellRect(x, y).center();
}

QPoint MineBoardItem::cellAtPosition(QPointF p) const {
    if (_zoom <= 0) return {-1, -1};
    const double x = p.x() / _zoom, y = p.y() / _zoom;
    if (x < 0 || y < 0 || x >= boardWidth() || y >= boardHeight()) return {-1, -1};
    // Cell k covers [1 + k·step, 1 + k·step + cell); the line after it goes halfway to each side.
    const double step = _cellSize + 1;
    const auto index = [step](double v, int count) {
        return std::clamp(static_cast<int>(std::floor((v - 1 + 0.5) / step)), 0, count - 1);
    };
    return boardCellAt(index(x, _columns), index(y, _rows));
}

QColor MineBoardItem::numberColor(int value, bool dark) {
    static const QRgb light[] = {0xFF2196F3, 0xFF4CAF50, 0xFFF44336, 0xFF9C27B0,
                                 0xFF795548, 0xFF00BCD4, 0xFF000000, 0xFF9E9E9E};
    static const QRgb darkColors[] = {0xFF64B5F6, 0xFF81C784, 0xFFE57373, 0xFFBA68C8,
                                      0xFFFFB74D, 0xFF4DD0E1, 0xFFA1887F, 0xFFE0E0E0};
    if (value < 1 || value > 8) return QColor::fromRgba(dark ? 0xFFFFFFFF : 0xFF000000);
    return QColor::fromRgba(dark ? darkColors[value - 1] : light[value - 1]);
}

const QImage& MineBoardItem::scaledImage(bool mine, int px) {
    QImage& cache = mine ? _mineScaled : _flagScaled;
    const QImage& src = mine ? _mine : _flag;
    if (cache.width() != px && !src.isNull() && px > 0)
        cache = src.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return cache;
}

void MineBoardItem::prepareTiles(int side, qreal dpr) {
    if (side == _tileSide && dpr == _tileDpr && _dark == _tileDark && !_closedTile[0].isNull()) return;
    _tileSide = side;
    _tileDpr = dpr;
    _tileDark = _dark;
    const int px = std::max(1, static_cast<int>(std::lround(side * dpr)));
    const double bevel = 0.1 * px;
    for (int hovered = 0; hovered < 2; ++hovered) {
        QImage tile(px, px, QImage::Format_ARGB32_Premultiplied);
        tile.fill(QColor::fromRgba(hovered ? 0xFFEEEEEE : 0xFFD6D6D6));
        QPainter t(&tile);
        // Bevel: light top and left edges, dark right and bottom edges.
        const QPolygonF topLeft{{0, 0},         {double(px), 0},     {px - bevel, bevel},
                                {bevel, bevel}, {bevel, px - bevel}, {0, double(px)}};
        const QPolygonF bottomRight{{double(px), double(px)}, {0, double(px)},     {bevel, px - bevel},
                                    {px - bevel, px - bevel}, {px - bevel, bevel}, {double(px), 0}};
        t.setPen(Qt::NoPen);
        t.setBrush(QColor::fromRgba(0xFFFFFFFF));
        t.drawPolygon(topLeft);
        t.setBrush(QColor::fromRgba(0xFF9E9E9E));
        t.drawPolygon(bottomRight);
        t.end();
        tile.setDevicePixelRatio(dpr);
        _closedTile[hovered] = tile;
    }
    QFont font(QStringList{QStringLiteral("Roboto Mono"), QStringLiteral("Noto Sans Mono"),
                           QStringLiteral("DejaVu Sans Mono")});
    font.setWeight(QFont::Black);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(0.6875 * px))));
    for (int v = 1; v <= 8; ++v) {
        QImage tile(px, px, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        QPainter t(&tile);
        t.setRenderHint(QPainter::TextAntialiasing, true);
        t.setFont(font);
        t.setPen(numberColor(v, _dark));
        t.drawText(QRect(0, 0, px, px), Qt::AlignCenter, QString::number(v));
        t.end();
        tile.setDevicePixelRatio(dpr);
        _numberTile[v] = tile;
    }
}

void MineBoardItem::paint(QPainter* p) {
    p->fillRect(QRectF(0, 0, width(), height()), QColor::fromRgba(0xFFE0E0E0));
    if (!_controller) return;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double s = _cellSize * _zoom;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    prepareTiles(static_cast<int>(std::lround(s)), dpr);
    const QColor held = QColor::fromRgba(0xFFBDBDBD), hover = QColor::fromRgba(0xFFEEEEEE),
                 open = QColor::fromRgba(0xFFF5F5F5);
    const int mineSide = static_cast<int>(std::lround(0.4 * s * 0.9));
    const int flagSide = static_cast<int>(std::lround(0.625 * s * 0.9));
    const QRectF clip = p->clipBoundingRect();
    for (int r = 0; r < _rows; ++r) {
        for (int k = 0; k < _columns; ++k) {
            const QPoint c = boardCellAt(k, r);
            const QRectF rect = cellRect(c.x(), c.y());
            if (!clip.isEmpty() && !clip.intersects(rect)) continue;
            const int state = _controller->cellState(c.x(), c.y());
            const bool isHovered = c == _hovered;
            if (_controller->cellHeld(c.x(), c.y())) {
                p->fillRect(rect, held);
            } else if (state == CellState::Revealed) {
                p->fillRect(rect, isHovered ? hover : open);
            } else {
                p->drawImage(rect, _closedTile[isHovered ? 1 : 0]);
            }
            if (state == CellState::Revealed) {
                const int v = _controller->cellValue(c.x(), c.y());
                if (v == kMineValue) {
                    const QImage& img = scaledImage(true, mineSide);
                    p->drawImage(QPointF(rect.center().x() - img.width() / 2.0, rect.center().y() - img.height() / 2.0),
                                 img);
                } else if (v > 0) {
                    p->drawImage(rect, _numberTile[v]);
                }
            } else if (state == CellState::Flagged) {
                const QImage& img = scaledImage(false, flagSide);
                p->drawImage(QPointF(rect.center().x() - img.width() / 2.0, rect.center().y() - img.height() / 2.0),
                             img);
            }
        }
    }
    if (_cursorVisible) {
        const QPoint c = cursorCell();
        const double w = std::max(2.0, s / 12);
        p->setPen(QPen(_dark ? QColor::fromRgba(0xFFFFB300) : QColor::fromRgba(0xFF1565C0), w));
        p->setBrush(Qt::NoBrush);
        p->drawRect(cellRect(c.x(), c.y()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
}

void MineBoardItem::onGameChanged() {
    // A held cell released by someone else (a pan, cancelHeldCell) ends the press.
    if (_pressed.x() >= 0 && _pressHeld && _controller && !_controller->cellHeld(_pressed.x(), _pressed.y())) {
        _longPressTimer.stop();
        _pressed = {-1, -1};
    }
    update();
}

void MineBoardItem::cancelPress() {
    _longPressTimer.stop();
    _pressed = {-1, -1};
}

void MineBoardItem::tap(QPoint c) {
    if (!_controller) return;
    _controller->cancelHeldCell();
    _controller->tapCell(c.x(), c.y(), false, false);
}

void MineBoardItem::longPress(QPoint c) {
    if (!_controller) return;
    _controller->cancelHeldCell();
    _controller->tapCell(c.x(), c.y(), true, false);
}

void MineBoardItem::chord(QPoint c) {
    if (!_controller) return;
    _controller->cancelHeldCell();
    // A click on an open number chords whatever the button; on any other cell it does nothing.
    if (_controller->cellState(c.x(), c.y()) == CellState::Revealed && _controller->cellValue(c.x(), c.y()) > 0)
        _controller->tapCell(c.x(), c.y(), false, false);
}

void MineBoardItem::mousePressEvent(QMouseEvent* e) {
    const QPoint c = cellAtPosition(e->position());
    if (!_acceptsInput || !_controller || c.x() < 0) {
        e->ignore();
        return;
    }
    if (_cursorVisible) {
        _cursorVisible = false;
        emit cursorChanged();
        update();
    }
    const bool both = (e->buttons() & Qt::LeftButton) && (e->buttons() & Qt::RightButton);
    if (e->button() == Qt::MiddleButton || both) {
        cancelPress();
        _chorded = both;
        chord(c);
        e->accept();
        return;
    }
    _chorded = false;
    if (e->button() == Qt::RightButton) {
        _controller->tapCell(c.x(), c.y(), false, true);
        e->accept();
        return;
    }
    _pressed = c;
    _pressStartMs = QDateTime::currentMSecsSinceEpoch();
    const int state = _controller->cellState(c.x(), c.y());
    if (state == CellState::Hidden || state == CellState::Flagged) {
        _longPressFired = false;
        _longPressTimer.start(_longPressMs, this);
    } else {
        _longPressTimer.stop();
        _longPressFired = false;
    }
    _pressHeld = false;
    _controller->heldCell(c.x(), c.y());
    _pressHeld = _controller->cellHeld(c.x(), c.y());
    e->accept();
}

void MineBoardItem::mouseReleaseEvent(QMouseEvent* e) {
    if (_chorded) {
        if (!e->buttons()) _chorded = false;
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton || _pressed.x() < 0) {
        e->ignore();
        return;
    }
    const QPoint c = _pressed;
    _pressed = {-1, -1};
    const bool fired = _longPressFired;
    const bool platformLongPress = QDateTime::currentMSecsSinceEpoch() - _pressStartMs >= kPlatformLongPressMs;
    _longPressTimer.stop();
    e->accept();
    // Once the long press has fired, the release adds nothing: a press is one action.
    if (fired) {
        if (_controller) _controller->cancelHeldCell();
        return;
    }
    if (platformLongPress)
        longPress(c);
    else
        tap(c);
}

void MineBoardItem::mouseUngrabEvent() {
    cancelPress();
}

void MineBoardItem::hoverMoveEvent(QHoverEvent* e) {
    const QPoint c = cellAtPosition(e->position());
    if (c != _hovered) {
        _hovered = c;
        update();
    }
}

void MineBoardItem::hoverLeaveEvent(QHoverEvent*) {
    if (_hovered.x() >= 0) {
        _hovered = {-1, -1};
        update();
    }
}

void MineBoardItem::moveCursor(int dColumn, int dRow) {
    const QPoint before = _cursor;
    _cursor.setX(std::clamp(_cursor.x() + dColumn, 0, _columns - 1));
    _cursor.setY(std::clamp(_cursor.y() + dRow, 0, _rows - 1));
    if (_cursor == before && _cursorVisible) return;
    _cursorVisible = true;
    emit cursorChanged();
    const QPoint c = cursorCell();
    emit cursorMoved(cellRect(c.x(), c.y()));
    update();
}

void MineBoardItem::keyPressEvent(QKeyEvent* e) {
    if (!_acceptsInput || !_controller || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        e->ignore();
        return;
    }
    const QPoint c = cursorCell();
    const bool flagMode = _controller->operationMode() == OperationMode::Flag;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_H: moveCursor(-1, 0); break;
    case Qt::Key_Right:
    case Qt::Key_L: moveCursor(1, 0); break;
    case Qt::Key_Up:
    case Qt::Key_K: moveCursor(0, -1); break;
    case Qt::Key_Down:
    case Qt::Key_J: moveCursor(0, 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Reveals in either mode: in flag mode the secondary action is the reveal.
        if (!_cursorVisible) return moveCursor(0, 0);
        _controller->tapCell(c.x(), c.y(), false, flagMode);
        break;
    case Qt::Key_F:
    case Qt::Key_Menu:
        if (!_cursorVisible) return moveCursor(0, 0);
        _controller->tapCell(c.x(), c.y(), false, !flagMode);
        break;
    case Qt::Key_D:
        if (!_cursorVisible) return moveCursor(0, 0);
        chord(c);
        break;
    default: e->ignore(); return;
    }
    e->accept();
}

void MineBoardItem::timerEvent(QTimerEvent* e) {
    if (e->timerId() != _longPressTimer.timerId()) return QQuickPaintedItem::timerEvent(e);
    _longPressTimer.stop();
    if (_longPressFired || _pressed.x() < 0) return;
    _longPressFired = true;
    longPress(_pressed);
}

}  // namespace zelvar
