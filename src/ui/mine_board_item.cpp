#include "ui/mine_board_item.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "ui/game_controller.h"
#include "ui/interface_fonts.h"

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

// The numbers 1 to 8 as outlines at one size, taken from the font once: a new zoom scales
// and fills them instead of laying out text at a new font size, which costs several times
// as much.
struct DigitShapes {
    static constexpr double kSize = 128;  // font pixel size of the outlines
    QPainterPath path[9];                 // baseline at y = 0, advance starting at x = 0
    double advance[9] = {};
    double ascent = 0, descent = 0;
};

const DigitShapes& digitShapes() {
    static const DigitShapes shapes = [] {
        // Roboto Mono is added to the font database when a board first needs it.
        registerInterfaceFonts();
        DigitShapes d;
        QFont font(QStringList{QStringLiteral("Roboto Mono"), QStringLiteral("Noto Sans Mono"),
                               QStringLiteral("DejaVu Sans Mono")});
        font.setWeight(QFont::Black);
        font.setPixelSize(static_cast<int>(DigitShapes::kSize));
        const QFontMetricsF metrics(font);
        d.ascent = metrics.ascent();
        d.descent = metrics.descent();
        for (int m = 1; m <= 8; ++m) {
            d.path[m].addText(0, 0, font, QString::number(m));
            d.advance[m] = metrics.horizontalAdvance(QString::number(m));
        }
        return d;
    }();
    return shapes;
}
}  // namespace

MineBoardItem::MineBoardItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    setActiveFocusOnTab(true);
    setAcceptHoverEvents(true);
    _mine = tinted(QImage(QStringLiteral(":/Zelvar/images/mine.png")), QColor(0xF4, 0x43, 0x36));
    _flag = QImage(QStringLiteral(":/Zelvar/images/flag.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    updateSize();
}

void MineBoardItem::setController(GameController* c) {
    if (_controller == c) return;
    if (_controller) disconnect(_controller, nullptr, this, nullptr);
    _controller = c;
    if (_controller) connect(_controller, &GameController::changed, this, &MineBoardItem::onGameChanged);
    ++_geometrySerial;  // cells without a controller are not shown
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
    polish();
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
    ++_geometrySerial;
    emit geometryInputsChanged();
    polish();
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

// The numbers keep the classic hues, each readable (3:1 at least) on an open cell of its own
// theme, hovered or not: the pale ones belong on the dark theme's dark cells, and the light
// theme's blue, green, cyan and grey are a shade darker than the pale Material ones.
QColor MineBoardItem::numberColor(int value, bool dark) {
    static const QRgb light[] = {0xFF1976D2, 0xFF388E3C, 0xFFF44336, 0xFF9C27B0,
                                 0xFF795548, 0xFF00838F, 0xFF000000, 0xFF757575};
    static const QRgb darkColors[] = {0xFF64B5F6, 0xFF81C784, 0xFFE57373, 0xFFBA68C8,
                                      0xFFFFB74D, 0xFF4DD0E1, 0xFFA1887F, 0xFFE0E0E0};
    if (value < 1 || value > 8) return QColor::fromRgba(dark ? 0xFFFFFFFF : 0xFF000000);
    return QColor::fromRgba(dark ? darkColors[value - 1] : light[value - 1]);
}

// The cells of each theme: the light board of the classic game, and a dark one for a dark
// desktop, so that the numbers of the theme are drawn on the cells they are made for.
const MineBoardItem::Palette& MineBoardItem::palette(bool dark) {
    static const Palette light{.held = 0xFFBDBDBD,
                               .closed = 0xFFD6D6D6,
                               .closedHover = 0xFFEEEEEE,
                               .open = 0xFFF5F5F5,
                               .openHover = 0xFFEEEEEE,
                               .bevelLight = 0xFFFFFFFF,
                               .bevelDark = 0xFF9E9E9E,
                               .frame = 0xFFE0E0E0};
    static const Palette darkCells{.held = 0xFF6E6E6E,
                                   .closed = 0xFF5C5C5C,
                                   .closedHover = 0xFF6A6A6A,
                                   .open = 0xFF2E2E2E,
                                   .openHover = 0xFF383838,
                                   .bevelLight = 0xFF7C7C7C,
                                   .bevelDark = 0xFF3A3A3A,
                                   .frame = 0xFF424242};
    return dark ? darkCells : light;
}

int MineBoardItem::tileOf(int x, int y) const {
    const int state = _controller->cellState(x, y);
    const bool hovered = QPoint(x, y) == _hovered;
    int background;
    if (_controller->cellHeld(x, y))
        background = HeldTile;
    else if (state == CellState::Revealed)
        background = hovered ? OpenHoverTile : OpenTile;
    else
        background = hovered ? ClosedHoverTile : ClosedTile;
    int mark = 0;
    if (state == CellState::Revealed) {
        const int v = _controller->cellValue(x, y);
        mark = v == kMineValue ? 9 : std::clamp(v, 0, 8);
    } else if (state == CellState::Flagged) {
        mark = 10;
    }
    return background * kMarks + mark;
}

QImage MineBoardItem::drawAtlas(int px, bool dark, const QImage& mine, const QImage& flag) {
    // The five backgrounds and ten marks are drawn once; each tile is a background with its
    // mark laid over it.
    QImage backgrounds[kBackgrounds];
    const Palette& colours = palette(dark);
    const double bevel = 0.1 * px;
    for (int b = 0; b < kBackgrounds; ++b) {
        QImage& tile = backgrounds[b];
        tile = QImage(px, px, QImage::Format_RGB32);
        switch (b) {
        case HeldTile: tile.fill(QColor::fromRgba(colours.held)); break;
        case OpenTile: tile.fill(QColor::fromRgba(colours.open)); break;
        case OpenHoverTile: tile.fill(QColor::fromRgba(colours.openHover)); break;
        default: {
            // Bevel: light top and left edges, dark right and bottom edges.
            tile.fill(QColor::fromRgba(b == ClosedHoverTile ? colours.closedHover : colours.closed));
            QPainter t(&tile);
            const QPolygonF topLeft{{0, 0},         {double(px), 0},     {px - bevel, bevel},
                                    {bevel, bevel}, {bevel, px - bevel}, {0, double(px)}};
            const QPolygonF bottomRight{{double(px), double(px)}, {0, double(px)},     {bevel, px - bevel},
                                        {px - bevel, px - bevel}, {px - bevel, bevel}, {double(px), 0}};
            t.setPen(Qt::NoPen);
            t.setBrush(QColor::fromRgba(colours.bevelLight));
            t.drawPolygon(topLeft);
            t.setBrush(QColor::fromRgba(colours.bevelDark));
            t.drawPolygon(bottomRight);
        }
        }
    }
    QImage marks[kMarks];
    const DigitShapes& digits = digitShapes();
    // The numbers' font size; each number is centred on its advance and the font's line, as
    // text is laid out.
    const double scale = std::max(1L, std::lround(0.6875 * px)) / DigitShapes::kSize;
    for (int m = 1; m < kMarks; ++m) {
        marks[m] = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
        marks[m].fill(Qt::transparent);
        QPainter t(&marks[m]);
        if (m <= 8) {
            t.setRenderHint(QPainter::Antialiasing, true);
            t.translate((px - digits.advance[m] * scale) / 2,
                        (px - (digits.ascent + digits.descent) * scale) / 2 + digits.ascent * scale);
            t.scale(scale, scale);
            t.fillPath(digits.path[m], numberColor(m, dark));
        } else {
            const QImage& src = m == 9 ? mine : flag;
            const int side = std::max(1, static_cast<int>(std::lround((m == 9 ? 0.4 : 0.625) * px * 0.9)));
            if (src.isNull()) continue;
            const QImage img = src.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            t.drawImage(QPointF((px - img.width()) / 2.0, (px - img.height()) / 2.0), img);
        }
    }

    // Every pixel is opaque, but the image has an alpha channel: the software renderer keeps
    // a region of what opaque nodes cover and subtracts it for every node after, which over
    // 480 cells of a grid costs more than the whole drawing. The texture is marked opaque
    // where it is drawn on a graphics API.
    const int stride = px + 2;
    QImage atlas(kMarks * stride, kBackgrounds * stride, QImage::Format_ARGB32_Premultiplied);
    QPainter out(&atlas);
    for (int b = 0; b < kBackgrounds; ++b) {
        for (int m = 0; m < kMarks; ++m) {
            const QRect at(m * stride + 1, b * stride + 1, px, px);
            out.drawImage(at.adjusted(-1, -1, 1, 1), backgrounds[b]);  // the rim
            out.drawImage(at.topLeft(), backgrounds[b]);
            if (m > 0) out.drawImage(at.topLeft(), marks[m]);
        }
    }
    return atlas;
}

int MineBoardItem::tileSide(double zoom) const {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return std::max(1, static_cast<int>(std::lround(_cellSize * zoom * dpr)));
}

void MineBoardItem::updatePolish() {
    // The atlas is drawn here, on the item's own thread, and only when its look changes;
    // a gesture's end usually finds it drawn ahead.
    const int side = tileSide(_zoom);
    if (_atlas.fits(side, _dark)) return;
    _atlas =
        _nextAtlas.fits(side, _dark) ? std::move(_nextAtlas) : Atlas{drawAtlas(side, _dark, _mine, _flag), side, _dark};
    _nextAtlas = Atlas{};
    ++_atlasSerial;
}

void MineBoardItem::setPreviewZoom(double v) {
    if (qFuzzyCompare(v, _previewZoom) || v <= 0) return;
    _previewZoom = v;
    emit previewZoomChanged();
    // Drawn after the events at hand, in the time before the gesture's next frame; one
    // drawing for the latest zoom however many steps came meanwhile.
    if (_drawAheadQueued) return;
    _drawAheadQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _drawAheadQueued = false;
            const int side = tileSide(_previewZoom);
            if (_atlas.fits(side, _dark) || _nextAtlas.fits(side, _dark)) return;
            _nextAtlas = Atlas{drawAtlas(side, _dark, _mine, _flag), side, _dark};
        },
        Qt::QueuedConnection);
}

void MineBoardItem::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) {
        polish();
        update();
    }
    QQuickItem::itemChange(change, value);
}

namespace {
// The board's nodes: the grid behind, one image node a cell, the keyboard cursor's four edges.
struct BoardNode : QSGNode {
    QSGRectangleNode* background = nullptr;
    std::vector<QSGImageNode*> cells;  // by display position, row by row
    std::vector<int> tiles;            // the tile each cell shows, -1 before the first
    QSGRectangleNode* cursor[4] = {};
    QSGTexture* texture = nullptr;
    quint64 atlasSerial = 0;
    quint64 geometrySerial = 0;
    ~BoardNode() override { delete texture; }
};
}  // namespace

QSGNode* MineBoardItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    QQuickWindow* win = window();
    if (!win || _atlas.image.isNull()) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<BoardNode*>(old);
    if (!node) {
        node = new BoardNode;
        node->background = win->createRectangleNode();
        node->appendChildNode(node->background);
        for (auto& edge : node->cursor) {
            edge = win->createRectangleNode();
            node->appendChildNode(edge);
        }
    }
    node->background->setRect(boundingRect());
    node->background->setColor(QColor::fromRgba(palette(_dark).frame));

    // The old texture goes only once no cell shows it any more.
    const bool newAtlas = node->atlasSerial != _atlasSerial;
    std::unique_ptr<QSGTexture> oldTexture;
    if (newAtlas) {
        oldTexture.reset(node->texture);
        const bool software = win->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
        node->texture = win->createTextureFromImage(
            _atlas.image, software ? QQuickWindow::CreateTextureOptions() : QQuickWindow::TextureIsOpaque);
        node->atlasSerial = _atlasSerial;
    }
    // A new atlas comes with a new tile size: the cells are laid out again too.
    const bool newGeometry = node->geometrySerial != _geometrySerial || newAtlas;
    const int count = _columns * _rows;
    // A cell's tile lands on whole device pixels at its own size, so it is copied, not scaled.
    const qreal dpr = win->effectiveDevicePixelRatio();
    const auto snapped = [this, dpr](QRectF r) {
        return QRectF(std::round(r.x() * dpr) / dpr, std::round(r.y() * dpr) / dpr, _atlas.side / dpr,
                      _atlas.side / dpr);
    };
    if (newGeometry) {
        node->geometrySerial = _geometrySerial;
        while (int(node->cells.size()) < count) {
            QSGImageNode* cell = win->createImageNode();
            cell->setFiltering(QSGTexture::Linear);
            cell->setTexture(node->texture);
            node->insertChildNodeBefore(cell, node->cursor[0]);
            node->cells.push_back(cell);
        }
        while (int(node->cells.size()) > count) {
            delete node->cells.back();  // removes itself from its parent
            node->cells.pop_back();
        }
        node->tiles.assign(count, -1);
    }
    const int stride = _atlas.side + 2;
    for (int r = 0; r < _rows; ++r) {
        for (int k = 0; k < _columns; ++k) {
            const int i = r * _columns + k;
            QSGImageNode* cell = node->cells[i];
            const QPoint c = boardCellAt(k, r);
            if (newAtlas) cell->setTexture(node->texture);
            if (newGeometry) cell->setRect(_controller ? snapped(cellRect(c.x(), c.y())) : QRectF());
            if (!_controller) continue;
            const int tile = tileOf(c.x(), c.y());
            if (tile == node->tiles[i]) continue;
            node->tiles[i] = tile;
            cell->setSourceRect((tile % kMarks) * stride + 1, (tile / kMarks) * stride + 1, _atlas.side, _atlas.side);
        }
    }

    QRectF edges[4];
    if (_cursorVisible && _controller) {
        const QPoint c = cursorCell();
        const QRectF r = cellRect(c.x(), c.y());
        const double w = std::max(2.0, _cellSize * _zoom / 12);
        edges[0] = {r.left(), r.top(), r.width(), w};
        edges[1] = {r.left(), r.bottom() - w, r.width(), w};
        edges[2] = {r.left(), r.top() + w, w, r.height() - 2 * w};
        edges[3] = {r.right() - w, r.top() + w, w, r.height() - 2 * w};
    }
    const QColor cursorColor = _dark ? QColor::fromRgba(0xFFFFB300) : QColor::fromRgba(0xFF1565C0);
    for (int e = 0; e < 4; ++e) {
        node->cursor[e]->setRect(edges[e]);
        node->cursor[e]->setColor(cursorColor);
    }
    return node;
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
    if (e->timerId() != _longPressTimer.timerId()) return QQuickItem::timerEvent(e);
    _longPressTimer.stop();
    if (_longPressFired || _pressed.x() < 0) return;
    _longPressFired = true;
    longPress(_pressed);
}

}  // namespace zelvar
