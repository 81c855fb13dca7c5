import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvar

// New map / reset map, the pause (where the bar has room for it, else in the menu), and the
// game settings menu with the zoom or width buttons.
Row {
    id: controls
    required property GameController game
    required property UserSettingsNotifier settings
    required property UiTexts texts
    property bool narrow: false
    property real fitScale: 1.0
    property bool roomForPause: true
    signal refresh()
    signal openSettings()


    // Auto width: +-0.1 within 0.1 … 6, or 0 to restore the page's fit scale.
    function zoomBoard(delta) {
        settings.setBoardScale(game.zoomedScale(settings.boardScale, delta, fitScale))
    }
    // Manual width: +50 up to the longer window side, -50 down to 400.
    function adjustBoardWidth(delta) {
        settings.setManualBoardWidth(game.adjustedBoardWidth(settings.manualBoardWidth, delta, Window.width, Window.height))
    }

    IconButton {
        objectName: "refreshButton"
        anchors.verticalCenter: parent.verticalCenter
        iconName: "refresh"
        tip: controls.game.isCloudMap ? controls.texts.tr.t("resetMap") : controls.texts.tr.t("newMap")
        enabled: !controls.game.isReplayMode
        onClicked: controls.refresh()
    }
    IconButton {
        objectName: "pauseButton"
        anchors.verticalCenter: parent.verticalCenter
        visible: controls.roomForPause
        iconName: "pause"
        tip: controls.texts.tr.t("pause")
        enabled: controls.game.canPause && !controls.game.isPaused
        onClicked: controls.game.pauseGame()
    }
    IconButton {
        id: menuButton
        objectName: "settingsMenuButton"
        anchors.verticalCenter: parent.verticalCenter
        iconName: "expand_more"
        symbolSize: controls.narrow ? 24 : 28
        padding: 8
        tip: controls.texts.tr.t("gameSettings")
        onClicked: menu.open()
        PlainMenu {
            id: menu
            objectName: "gameMenu"
            rightToLeft: controls.texts.rightToLeft
            // Under the button, its end edge at the button's: inside the window.
            y: menuButton.height
            x: controls.texts.rightToLeft ? 0 : menuButton.width - width
            MenuItem {
                height: controls.narrow ? 60 : 80
                contentItem: Row {
                    spacing: 8
                    readonly property int iconSize: controls.settings.autoAdjustBoardWidth
                                                    ? (controls.narrow ? 24 : 28) : (controls.narrow ? 28 : 32)
                    IconButton { objectName: "zoomOutButton"; iconName: "remove"; symbolSize: parent.iconSize; tip: controls.texts.tr.t("zoomOut")
                        onClicked: controls.settings.autoAdjustBoardWidth ? controls.zoomBoard(-0.1) : controls.adjustBoardWidth(-50) }
                    IconButton { objectName: "resetZoomButton"; visible: controls.settings.autoAdjustBoardWidth; iconName: "fit"; symbolSize: parent.iconSize
                        tip: controls.texts.tr.t("resetZoom"); onClicked: controls.zoomBoard(0) }
                    IconButton { objectName: "zoomInButton"; iconName: "add"; symbolSize: parent.iconSize; tip: controls.texts.tr.t("zoomIn")
                        onClicked: controls.settings.autoAdjustBoardWidth ? controls.zoomBoard(0.1) : controls.adjustBoardWidth(50) }
                }
            }
            MenuSeparator {}
            MenuItem {
                objectName: "pauseMenuItem"
                visible: !controls.roomForPause
                height: visible ? implicitHeight : 0
                text: controls.texts.tr.t("pause")
                icon.source: "qrc:/Zelvar/icons/pause.png"
                icon.color: Theme.mark
                enabled: controls.game.canPause && !controls.game.isPaused
                onTriggered: { menu.close(); controls.game.pauseGame() }
            }
            MenuItem {
                text: controls.texts.tr.t("settings")
                icon.source: "qrc:/Zelvar/icons/list.png"
                icon.color: Theme.mark
                onTriggered: { menu.close(); controls.openSettings() }
            }
        }
    }
}
