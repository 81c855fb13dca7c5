import QtQuick
import QtQuick.Controls
import Zelvar

// New map / reset map, and the game settings menu with the zoom or width buttons.
Row {
    id: controls
    required property GameController game
    required property UserSettingsNotifier settings
    required property UiTexts texts
    property bool narrow: false
    property real fitScale: 1.0
    signal refresh()
    signal openSettings()

    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }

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
        symbol: "⟳"
        tip: controls.game.isCloudMap ? controls.t("resetMap") : controls.t("newMap")
        enabled: !controls.game.isReplayMode
        onClicked: controls.refresh()
    }
    IconButton {
        id: menuButton
        objectName: "settingsMenuButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "⌄"
        symbolSize: controls.narrow ? 24 : 28
        padding: 8
        tip: controls.t("gameSettings")
        onClicked: menu.open()
        Menu {
            id: menu
            y: 40
            MenuItem {
                height: controls.narrow ? 60 : 80
                contentItem: Row {
                    spacing: 8
                    readonly property int iconSize: controls.settings.autoAdjustBoardWidth
                                                    ? (controls.narrow ? 24 : 28) : (controls.narrow ? 28 : 32)
                    IconButton { symbol: "−"; symbolSize: parent.iconSize; tip: controls.t("zoomOut")
                        onClicked: controls.settings.autoAdjustBoardWidth ? controls.zoomBoard(-0.1) : controls.adjustBoardWidth(-50) }
                    IconButton { visible: controls.settings.autoAdjustBoardWidth; symbol: "⤢"; symbolSize: parent.iconSize
                        tip: controls.t("resetZoom"); onClicked: controls.zoomBoard(0) }
                    IconButton { symbol: "+"; symbolSize: parent.iconSize; tip: controls.t("zoomIn")
                        onClicked: controls.settings.autoAdjustBoardWidth ? controls.zoomBoard(0.1) : controls.adjustBoardWidth(50) }
                }
            }
            MenuSeparator {}
            MenuItem {
                text: "⚙  " + controls.t("settings")
                onTriggered: { menu.close(); controls.openSettings() }
            }
        }
    }
}
