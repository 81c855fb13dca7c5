#pragma once
// The minefield: one scene-graph item whose cells are image nodes cut from one texture atlas
// (every look a cell can have, drawn once per cell size, theme and pixel ratio), so a change
// touches only the cells that changed and a frame is one batch; and the pointer turned into the four cell actions: tap, press start
// (hold), long press after 300 ms, and secondary click; a middle click, or both buttons at
// once, chords. The keyboard moves a cursor over the cells (arrows or h, j, k, l, in screen
// directions) and acts on its cell: Space or Enter reveals, F or the menu key flags, D chords.
// In landscape the board is shown turned a quarter turn anticlockwise: display cell (column k,
// row r) is board cell (15 - r, k).
#include <QtQml/qqmlregistration.h>
#include <QBasicTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>

namespace zelvar {

class GameController;

class MineBoardItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvar::GameController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY geometryInputsChanged)
    Q_PROPERTY(int rows READ rows WRITE setRows NOTIFY geometryInputsChanged)
    Q_PROPERTY(double cellSize READ cellSize WRITE setCellSize NOTIFY geometryInputsChanged)
    // The view's zoom: the item is painted at this scale so cells stay sharp.
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY geometryInputsChanged)
    // The zoom a gesture shows now, the board's last drawing scaled to it: the drawing for it
    // is made ahead, so the gesture's end, which sets `zoom` to it, finds it ready.
    Q_PROPERTY(double previewZoom READ previewZoom WRITE setPreviewZoom NOTIFY previewZoomChanged)
    Q_PROPERTY(bool darkTheme READ darkTheme WRITE setDarkTheme NOTIFY appearanceChanged)
    // False while replaying or while the view is panned or zoomed: cells ignore input.
    Q_PROPERTY(bool acceptsInput READ acceptsInput WRITE setAcceptsInput NOTIFY acceptsInputChanged)
    Q_PROPERTY(int longPressMs READ longPressMs WRITE setLongPressMs NOTIFY appearanceChanged)
    // Unscaled size of the board including its 1-pixel frame.
    Q_PROPERTY(double boardWidth READ boardWidth NOTIFY geometryInputsChanged)
    Q_PROPERTY(double boardHeight READ boardHeight NOTIFY geometryInputsChanged)
    // The keyboard's cursor, as a board cell; shown from the first key until the next press of
    // the pointer.
    Q_PROPERTY(QPoint cursorCell READ cursorCell NOTIFY cursorChanged)
    Q_PROPERTY(bool cursorVisible READ cursorVisible NOTIFY cursorChanged)
public:
    explicit MineBoardItem(QQuickItem* parent = nullptr);

    GameController* controller() const { return _controller; }
    void setController(GameController* c);
    int columns() const { return _columns; }
    void setColumns(int v);
    int rows() const { return _rows; }
    void setRows(int v);
    double cellSize() const { return _cellSize; }
    void setCellSize(double v);
    double zoom() const { return _zoom; }
    void setZoom(double v);
    double previewZoom() const { return _previewZoom; }
    void setPreviewZoom(double v);
    bool darkTheme() const { return _dark; }
    void setDarkTheme(bool v);
    bool acceptsInput() const { return _acceptsInput; }
    void setAcceptsInput(bool v);
    int longPressMs() const { return _longPressMs; }
    void setLongPressMs(int v);
    double boardWidth() const { return _columns * (_cellSize + 1) + 1; }
    double boardHeight() const { return _rows * (_cellSize + 1) + 2; }
    bool landscape() const { return _columns > _rows; }
    QPoint cursorCell() const { return boardCellAt(_cursor.x(), _cursor.y()); }
    bool cursorVisible() const { return _cursorVisible; }

    // The board cell shown at display (column, row), and back.
    Q_INVOKABLE QPoint boardCellAt(int column, int row) const;
    Q_INVOKABLE QPoint displayPositionOf(int x, int y) const;
    // Centre of board cell (x, y) in item coordinates (zoom applied): for tests and overlays.
    Q_INVOKABLE QPointF cellCenter(int x, int y) const;
    Q_INVOKABLE QRectF cellRect(int x, int y) const;
    // The board cell a press at this item position acts on, or (-1, -1) outside the board. A
    // press on the 1-pixel line between two cells (or on the frame) belongs to the nearer cell:
    // a press that the board refused would fall through to the view and start a pan instead.
    Q_INVOKABLE QPoint cellAtPosition(QPointF p) const;

    static QColor numberColor(int value, bool dark);
    struct Palette {
        QRgb held, closed, closedHover, open, openHover, bevelLight, bevelDark, frame;
    };
    static const Palette& palette(bool dark);

    // The atlas: one tile for every background (closed, closed under the pointer, held, open,
    // open under the pointer) with every mark (none, 1 … 8, mine, flag).
    enum Background { ClosedTile, ClosedHoverTile, HeldTile, OpenTile, OpenHoverTile, kBackgrounds };
    static constexpr int kMarks = 11;  // none, 1 … 8, mine (9), flag (10)
    // The tile that shows board cell (x, y) now.
    int tileOf(int x, int y) const;
    // The atlas for tiles of `side` device pixels; each tile has a 1-pixel rim copied from its
    // edge, so that scaling never samples the neighbouring tile.
    static QImage drawAtlas(int side, bool dark, const QImage& mine, const QImage& flag);

signals:
    void controllerChanged();
    void geometryInputsChanged();
    void previewZoomChanged();
    void appearanceChanged();
    void acceptsInputChanged();
    // The cursor moved or appeared; `rect` is its cell in item coordinates, for the view to
    // keep it in sight.
    void cursorChanged();
    void cursorMoved(QRectF rect);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseUngrabEvent() override;
    void hoverMoveEvent(QHoverEvent* e) override;
    void hoverLeaveEvent(QHoverEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void updateSize();
    void onGameChanged();
    void cancelPress();
    void tap(QPoint c);
    void longPress(QPoint c);
    void chord(QPoint c);
    void moveCursor(int dColumn, int dRow);
    // The atlas's tile side in device pixels at `zoom` and the window's pixel ratio.
    int tileSide(double zoom) const;

    QPointer<GameController> _controller;
    int _columns = 16, _rows = 30;
    double _cellSize = 24;
    double _zoom = 1.0;
    double _previewZoom = 1.0;
    bool _dark = false;
    bool _acceptsInput = true;
    int _longPressMs = 300;

    QPoint _pressed{-1, -1};
    QPoint _hovered{-1, -1};
    QBasicTimer _longPressTimer;
    bool _longPressFired = false;
    bool _pressHeld = false;  // the press made its cell held
    qint64 _pressStartMs = 0;
    bool _chorded = false;  // both buttons went down: the press was a chord, its releases add nothing
    QPoint _cursor{0, 0};   // display column and row
    bool _cursorVisible = false;

    QImage _mine, _flag;
    // An atlas with the look it was drawn for.
    struct Atlas {
        QImage image;
        int side = -1;
        bool dark = false;
        bool fits(int s, bool d) const { return !image.isNull() && side == s && dark == d; }
    };
    Atlas _atlas;  // made on this thread, turned into a texture by the next sync
    quint64 _atlasSerial = 0;
    Atlas _nextAtlas;  // drawn ahead for `previewZoom`
    bool _drawAheadQueued = false;
    quint64 _geometrySerial = 0;
};

}  // namespace zelvar
