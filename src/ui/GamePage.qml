import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The game screen: bar on top, the board fitted into the space below, and in portrait the
// counter strip underneath. Opens the result dialog when a tap ends the game.
Rectangle {
    id: page
    color: Theme.gamePage
    Material.theme: Theme.materialTheme

    required property GameController game
    required property UserSettingsNotifier settings
    required property UiTexts texts
    property bool portrait: true
    property bool narrow: false
    property bool darkTheme: false
    property int windowVisibility: Window.Windowed
    property real fitScale: 1.0
    // What the page was opened for (used when startsGame is set): a new battlefront with this
    // name (newbie or not) when battlefront is empty, else that battlefront continued or
    // replayed.
    property bool isReplayMode: false
    property bool isNewbie: false
    property string battlefrontName: ""
    property var battlefront: undefined
    property bool startsGame: false

    signal back()
    signal openSettings()
    // Ctrl+N (or N, confirmed): a new battle, as the home page's button starts it.
    signal newBattleRequested()

    readonly property int barHeight: narrow ? 48 : 56
    readonly property int columns: portrait ? 16 : 30
    readonly property int rows: portrait ? 30 : 16
    readonly property var layout: game.layoutBoard(boardArea.width, boardArea.height, columns, rows,
                                                    settings.autoAdjustBoardWidth, settings.manualBoardWidth)


    // Leaving the page stops the clock.
    function goBack() { game.stopGameTimer(); back() }

    Component.onCompleted: {
        if (startsGame) game.openGame(isReplayMode, isNewbie, battlefrontName, battlefront)
    }
    Shortcut {
        sequences: ["Escape", StandardKey.Back]
        onActivated: page.goBack()
    }
    // The board takes the keyboard whenever the page does: the page stack focuses the page
    // itself when it shows it.
    function focusBoard() { if (boardLoader.item) boardLoader.item.boardItem.forceActiveFocus() }
    onActiveFocusChanged: if (activeFocus) focusBoard()
    StackView.onActivated: focusBoard()
    // The keys of desktop players: Ctrl+N a new battle and Ctrl+R a restart at once, as in
    // GNOME Mines; bare N and R ask first while a level is in progress (a stray key would
    // otherwise throw the level away). In a replay Left and Right step, Space plays or pauses.
    // The board takes the cell keys (arrows, Space, Enter, F, D).
    readonly property bool levelInProgress: !game.isReplayMode && game.gameState === GameState.Playing
    function newBattleNow() { game.stopGameTimer(); newBattleRequested() }
    function restartNow() { if (!game.isReplayMode) game.restartCurrentLevel() }
    function askFirst(action) {
        if (!levelInProgress) { action === "newBattle" ? newBattleNow() : restartNow(); return }
        keyConfirmation.ask(texts.tr.t(action + "Question"), "", texts.tr.t(action), Theme.red, texts.tr.t("cancel"),
                            action === "newBattle" ? newBattleNow : restartNow)
    }
    Shortcut {
        sequence: "Ctrl+N"
        onActivated: page.newBattleNow()
    }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: !page.game.isReplayMode
        onActivated: page.restartNow()
    }
    Shortcut {
        sequence: "N"
        onActivated: page.askFirst("newBattle")
    }
    Shortcut {
        sequence: "R"
        enabled: !page.game.isReplayMode
        onActivated: page.askFirst("restart")
    }
    ConfirmationDialog {
        id: keyConfirmation
        objectName: "keyConfirmation"
        texts: page.texts
        onClosed: page.focusBoard()
    }
    Shortcut {
        sequence: "Left"
        enabled: page.game.isReplayMode && !page.game.isReplaying && page.game.canStepBackward
        onActivated: page.game.stepBackward()
    }
    Shortcut {
        sequence: "Right"
        enabled: page.game.isReplayMode && !page.game.isReplaying && page.game.canStepForward
        onActivated: page.game.stepForward()
    }
    Shortcut {
        sequence: "Space"
        enabled: page.game.isReplayMode
        onActivated: page.game.isReplaying ? page.game.pauseReplay() : page.game.playReplay()
    }
    // The mouse's back button, anywhere on the page. The area lies over the page because the
    // board's view would take the press; it accepts no other button, and without a wheel
    // handler it lets the wheel through to the board.
    MouseArea {
        objectName: "backButtonArea"
        anchors.fill: parent
        z: 100
        acceptedButtons: Qt.BackButton
        onClicked: page.goBack()
    }

    onLayoutChanged: {
        if (Math.abs(layout.fitScale - fitScale) > 1e-9)
            Qt.callLater(function() { page.fitScale = page.layout.fitScale })
    }

    // Hidden or minimised: the clock stops; back on screen: it runs again.
    onWindowVisibilityChanged: {
        if (windowVisibility === Window.Minimized || windowVisibility === Window.Hidden)
            game.pauseGameTimer()
        else
            game.resumeGameTimer()
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationSuspended || Qt.application.state === Qt.ApplicationHidden)
                page.game.pauseGameTimer()
            else if (Qt.application.state === Qt.ApplicationActive)
                page.game.resumeGameTimer()
        }
    }
    Component.onDestruction: {
        game.stopGameTimer()
        game.cancelLoading()
    }

    Connections {
        target: page.game
        function onGameFinished(won) { resultDialog.show() }
        function onOperationFailed(message) { messageBar.show(page.texts.tr.t("operationFailed") + ": " + message, "red") }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        GameBar {
            LayoutMirroring.enabled: page.texts.rightToLeft
            LayoutMirroring.childrenInherit: true
            Layout.fillWidth: true
            Layout.preferredHeight: page.barHeight
            game: page.game
            settings: page.settings
            texts: page.texts
            portrait: page.portrait
            narrow: page.narrow
            fitScale: page.fitScale
            onBack: page.goBack()
            onRefresh: page.game.restartCurrentLevel()
            onOpenSettings: page.openSettings()
        }

        Item {
            id: boardArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            // Made once the area has its size, so the board starts from the real cell size.
            Loader {
                id: boardLoader
                active: boardArea.width > 0 && boardArea.height > 0
                // The board takes the keyboard as soon as it exists.
                onLoaded: item.boardItem.forceActiveFocus()
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(page.layout.width + 2, boardArea.width)
                height: Math.min(page.layout.height + 2, boardArea.height)
                sourceComponent: MineBoard {
                    objectName: "mineBoard"
                    game: page.game
                    settings: page.settings
                    columns: page.columns
                    rows: page.rows
                    cellSize: page.layout.cellSize
                    fitScale: page.layout.fitScale
                    manualWidth: !page.settings.autoAdjustBoardWidth
                    darkTheme: page.darkTheme
                }
            }
        }

        Rectangle {
            visible: page.portrait
            Layout.fillWidth: true
            Layout.preferredHeight: page.barHeight
            color: Theme.gameBar
            Counters {
                objectName: "portraitCounters"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                game: page.game
                settings: page.settings
                texts: page.texts
                spread: true
            }
        }
    }

    ResultDialog {
        id: resultDialog
        objectName: "resultDialog"
        game: page.game
        texts: page.texts
        anchors.centerIn: parent
        // The battlefront card's sync button's action, where the window has a browser.
        onSyncRequested: if (typeof appBrowser !== "undefined" && appBrowser) appBrowser.syncNow()
    }

    MessageBar { id: messageBar; objectName: "messageBar"; duration: 4000; anchors.margins: 0; radius: 0 }
}
