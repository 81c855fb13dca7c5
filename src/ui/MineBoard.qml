import QtQuick
import QtQuick.Controls
import Zelvar

// The board in a pan-and-zoom view. Zoom follows the stored board scale and a finished
// gesture stores the new scale; with manual width the scale stays 1 and only panning works.
Flickable {
    id: view
    required property GameController game
    required property UserSettingsNotifier settings
    property int columns: 16
    property int rows: 30
    property real cellSize: 24
    property bool manualWidth: false
    property bool darkTheme: false
    property bool interacting: false
    // The zoom on screen. While a gesture runs, the board's last drawing is scaled to it;
    // the board is drawn again at the new zoom when the gesture ends (or at once when the
    // zoom changes outside a gesture), so every gesture frame is a transform only.
    property real zoom: 1
    property alias boardItem: boardItem
    property real lastSeenBoardScale: -1

    clip: true
    contentWidth: boardItem.boardWidth * zoom
    contentHeight: boardItem.boardHeight * zoom
    boundsBehavior: Flickable.StopAtBounds
    pressDelay: 0
    pixelAligned: true

    function clampScale(s) { return game.clampScale(s) }

    // Keeps the content point under (px, py) of the view in place.
    function adoptScale(s, px, py) {
        s = manualWidth ? 1 : clampScale(s)
        const old = zoom
        if (Math.abs(s - old) <= 0.001) return
        const to = game.scrollForZoom(contentX, contentY, px === undefined ? 0 : px, py === undefined ? 0 : py, old, s,
                                      boardItem.boardWidth * s, boardItem.boardHeight * s, width, height)
        zoom = s
        if (!interacting) commitZoom()
        // On whole device pixels, so that the board's cells are copied to the screen, not
        // resampled.
        const dpr = Screen.devicePixelRatio
        contentX = Math.round(to.x * dpr) / dpr
        contentY = Math.round(to.y * dpr) / dpr
    }

    function saveScale() {
        if (manualWidth) return
        const s = clampScale(zoom)
        if (Math.abs(s - settings.boardScale) >= 0.001) {
            lastSeenBoardScale = s
            settings.setBoardScale(s)
        }
    }

    function beginInteraction() {
        interacting = true
        endTimer.stop()
        game.cancelHeldCell()
    }
    function endInteraction() {
        saveScale()
        endTimer.restart()
    }
    Timer { id: endTimer; interval: 50; onTriggered: { view.interacting = false; view.commitZoom() } }
    function commitZoom() { boardItem.zoom = zoom }

    function followSetting() {
        const s = settings.boardScale
        if (lastSeenBoardScale < 0 || Math.abs(s - lastSeenBoardScale) > 0.001) {
            lastSeenBoardScale = s
            Qt.callLater(function() { if (!view.manualWidth) view.adoptScale(s) })
        }
    }
    Connections {
        target: view.settings
        function onChanged() { view.followSetting() }
    }

    // The zoom the page starts with: the stored board scale (1 with a manual width).
    function startLayout() {
        zoom = manualWidth ? 1 : clampScale(settings.boardScale)
        lastSeenBoardScale = settings.boardScale
        commitZoom()
        contentX = 0
        contentY = 0
    }
    Component.onCompleted: startLayout()
    onManualWidthChanged: if (manualWidth) adoptScale(1)
    // A new size from the page (the window turned or resized): the board is laid out again for
    // it as at the page's start, at the stored scale from its first cell, instead of keeping
    // the cells' size on screen (which left a small board in a corner, or a corner of a large
    // one).
    onCellSizeChanged: startLayout()
    onColumnsChanged: startLayout()

    onMovementStarted: beginInteraction()
    onMovementEnded: endInteraction()

    MineBoardItem {
        id: boardItem
        objectName: "boardItem"
        controller: view.game
        columns: view.columns
        rows: view.rows
        cellSize: view.cellSize
        darkTheme: view.darkTheme
        acceptsInput: !view.game.isReplayMode && !view.interacting
        focus: true
        // The view follows the keyboard's cursor.
        onCursorMoved: function(rect) {
            const z = view.zoom / boardItem.zoom
            view.contentX = Math.max(0, Math.min(view.contentX, rect.x * z),
                                     Math.min(view.contentWidth - view.width, (rect.x + rect.width) * z - view.width))
            view.contentY = Math.max(0, Math.min(view.contentY, rect.y * z),
                                     Math.min(view.contentHeight - view.height, (rect.y + rect.height) * z - view.height))
        }
        transformOrigin: Item.TopLeft
        scale: view.zoom / zoom
        previewZoom: view.zoom

        CoolingMask {
            visible: view.game.cellCoolingMask
            readonly property rect cell: visible ? boardItem.cellRect(view.game.nextReplayX, view.game.nextReplayY)
                                                 : Qt.rect(0, 0, 0, 0)
            x: cell.x
            y: cell.y
            width: cell.width
            height: cell.height
            durationMs: Math.max(0, view.game.nextReplayDurationMs)
            overMax: view.game.nextReplayDurationOverMax
            running: view.game.isReplaying
            // Each replay step announces the next pause: the countdown starts again.
            cycle: view.game.totalActions
            circular: false
            onFinished: boardItem.update()
        }

        // Ctrl and the wheel zoom, keeping the content point under the pointer in place; the
        // wheel alone scrolls the view.
        WheelHandler {
            enabled: !view.manualWidth
            acceptedModifiers: Qt.ControlModifier
            onWheel: function(event) {
                view.beginInteraction()
                const factor = Math.pow(1.0015, event.angleDelta.y)
                const at = view.mapFromItem(null, point.scenePosition.x, point.scenePosition.y)
                view.adoptScale(view.zoom * factor, at.x, at.y)
                view.endInteraction()
            }
        }

        PinchHandler {
            enabled: !view.manualWidth
            target: null
            property real startZoom: 1
            onActiveChanged: {
                if (active) { startZoom = view.zoom; view.beginInteraction() }
                else view.endInteraction()
            }
            onActiveScaleChanged: {
                if (!active) return
                const at = view.mapFromItem(null, centroid.scenePosition.x, centroid.scenePosition.y)
                view.adoptScale(startZoom * activeScale, at.x, at.y)
            }
        }
    }

    Rectangle {
        visible: view.game.isLoading
        parent: view
        anchors.fill: parent
        color: Theme.veil
        z: 10
        BusyIndicator { anchors.centerIn: parent }
    }
}
