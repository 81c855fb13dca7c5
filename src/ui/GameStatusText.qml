import QtQuick
import QtQuick.Controls
import Zelvar

// The game's state in one line; a tap shows the battlefront's name and level as a tooltip (plain
// text: the name and the creator's nickname may come from another player).
Item {
    id: status
    required property GameController game
    required property UiTexts texts
    property bool portrait: true

    readonly property var rows: [
        { mark: "touch", color: Theme.blue, key: "clickToStart", shortKey: "clickStartShort" },
        { mark: "play", color: Theme.green, key: "playing", shortKey: "playingShort" },
        { mark: "trophy", color: Theme.greenDark, key: "gameWin", shortKey: "winShort" },
        { mark: "block", color: Theme.red, key: "gameLose", shortKey: "loseShort" }
    ]
    // The player's pause tells itself in the line too ("gamePaused", "pausedShort").
    readonly property var pausedRow: ({ mark: "pause", color: Theme.textSecondary, key: "gamePaused", shortKey: "pausedShort" })
    readonly property var row: game.isPaused ? pausedRow : rows[Math.max(GameState.Ready, Math.min(GameState.Lost, game.gameState))]
    readonly property string shownText: texts.tr.t(portrait ? row.shortKey : row.key)
    // What lies behind the line: the game bar.
    property color background: Theme.gameBar
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight

    Row {
        id: line
        anchors.verticalCenter: parent.verticalCenter
        width: status.width
        spacing: 6
        Mark {
            id: markText
            visible: !status.portrait
            shape: status.row.mark
            color: status.row.color
            size: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "statusText"
            text: status.shownText
            color: Theme.readable(status.row.color, status.background)
            font.pixelSize: 16
            font.weight: Font.Medium
            elide: Text.ElideRight
            width: status.width - (markText.visible ? markText.width + 6 : 0)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler { onTapped: tip.visible = !tip.visible }
    PlainToolTip {
        id: tip
        objectName: "statusTooltip"
        text: status.game.revision >= 0 ? status.game.statusTooltip(status.texts.tr) : ""
        timeout: 4000
    }
}
