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
    // What runs a sync for the result dialog's "Sync now": the window's browser, if any.
    property var syncer: typeof appBrowser !== "undefined" ? appBrowser : null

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
    // Escape closes the keys help first, then leaves the page.
    Shortcut {
        sequences: ["Escape", StandardKey.Back]
        enabled: !page.game.isPaused
        onActivated: gameBar.helpShown ? gameBar.closeHelp() : page.goBack()
    }
    // The board takes the keyboard whenever the page does: the page stack focuses the page
    // itself when it shows it.
    function focusBoard() {
        if (game.isPaused) pauseCover.forceActiveFocus()
        else if (boardLoader.item) boardLoader.item.boardItem.forceActiveFocus()
    }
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
    // While paused every key goes to the cover, which resumes.
    Shortcut {
        sequence: "Ctrl+N"
        enabled: !page.game.isPaused
        onActivated: page.newBattleNow()
    }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: !page.game.isReplayMode && !page.game.isPaused
        onActivated: page.restartNow()
    }
    Shortcut {
        sequence: "N"
        enabled: !page.game.isPaused
        onActivated: page.askFirst("newBattle")
    }
    Shortcut {
        sequence: "R"
        enabled: !page.game.isReplayMode && !page.game.isPaused
        onActivated: page.askFirst("restart")
    }
    Shortcut {
        sequence: "P"
        enabled: page.game.canPause && !page.game.isPaused
        onActivated: page.game.pauseGame()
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
        // A battlefront continued on a finished level (a taken-over one, or one left at its
        // result) opens on its result: the next level or a restart is one key away.
        function onOpened() {
            if (!page.game.isReplayMode && (page.game.gameState === GameState.Won || page.game.gameState === GameState.Lost))
                resultDialog.show()
        }
        function onOperationFailed(message) { messageBar.show(page.texts.tr.t("operationFailed") + ": " + page.texts.failureReason(message), "red") }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        GameBar {
            id: gameBar
            objectName: "gameBar"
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
            // Centred where the board is smaller than its area.
            Loader {
                id: boardLoader
                active: boardArea.width > 0 && boardArea.height > 0
                // The board takes the keyboard as soon as it exists.
                onLoaded: page.focusBoard()
                anchors.centerIn: parent
                width: Math.min(item ? item.contentWidth : page.layout.width + 2, boardArea.width)
                height: Math.min(item ? item.contentHeight : page.layout.height + 2, boardArea.height)
                sourceComponent: boardComponent
            }
            Component {
                id: boardComponent
                MineBoard {
                    objectName: "mineBoard"
                    game: page.game
                    settings: page.settings
                    columns: page.columns
                    rows: page.rows
                    cellSize: page.layout.cellSize
                    manualWidth: !page.settings.autoAdjustBoardWidth
                    darkTheme: page.darkTheme
                }
            }

            // The pause: the board hidden, so nothing can be studied while the clock stands.
            // Any key or click resumes.
            Rectangle {
                id: pauseCover
                objectName: "pauseCover"
                anchors.fill: parent
                visible: page.game.isPaused
                color: Theme.gamePage
                z: 10
                onVisibleChanged: visible ? forceActiveFocus() : page.focusBoard()
                Keys.onPressed: function(event) { event.accepted = true; page.game.resumeGame() }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onPressed: function(mouse) { mouse.accepted = true; page.game.resumeGame() }
                    onWheel: function(wheel) { wheel.accepted = true }
                }
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 8
                    Mark { shape: "pause"; color: Theme.mark; size: 48; anchors.horizontalCenter: parent.horizontalCenter }
                    Label {
                        objectName: "pauseTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: page.texts.tr.t("gamePaused")
                        color: Theme.text
                        font.pixelSize: 24
                        font.weight: Font.Medium
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: page.texts.tr.t("resumeHint")
                        color: Theme.textSecondary
                        font.pixelSize: 15
                    }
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
        syncer: page.syncer
    }

    MessageBar { id: messageBar; objectName: "messageBar"; duration: 4000; anchors.margins: 0; radius: 0 }
}
