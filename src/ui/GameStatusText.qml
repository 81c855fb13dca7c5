import QtQuick
import QtQuick.Controls
import Zelvar

// The game's state in one line; a tap shows the battlefront's name and level as a tooltip.
Item {
    id: status
    required property GameController game
    required property UiTexts texts
    property bool portrait: true

    readonly property var rows: [
        { mark: "😃", color: "#2196F3", key: "clickToStart", shortKey: "clickStartShort" },
        { mark: "▶️", color: "#4CAF50", key: "playing", shortKey: "playingShort" },
        { mark: "🎉", color: "#388E3C", key: "gameWin", shortKey: "winShort" },
        { mark: "💥", color: "#F44336", key: "gameLose", shortKey: "loseShort" }
    ]
    readonly property var row: rows[Math.max(GameState.Ready, Math.min(GameState.Lost, game.gameState))]
    readonly property string shownText: texts.revision >= 0
                                        ? (portrait ? texts.get(row.shortKey) : texts.get(row.key)) : ""
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight

    Row {
        id: line
        anchors.verticalCenter: parent.verticalCenter
        width: status.width
        spacing: 6
        Text {
            id: markText
            visible: !status.portrait
            text: status.row.mark
            font.pixelSize: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "statusText"
            text: status.shownText
            color: status.row.color
            font.pixelSize: 16
            font.weight: Font.Medium
            elide: Text.ElideRight
            width: status.width - (markText.visible ? markText.width + 6 : 0)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler { onTapped: tip.visible = !tip.visible }
    ToolTip {
        id: tip
        objectName: "statusTooltip"
        text: status.texts.revision >= 0 && status.game.revision >= 0 ? status.game.statusTooltip(status.texts) : ""
        timeout: 4000
    }
}
