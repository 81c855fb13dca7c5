import QtQuick
import QtQuick.Controls
import Zelvar

// Reveal / flag switch; during a replay it is disabled and may carry the cooling mask.
ToolButton {
    id: button
    required property GameController game
    required property UiTexts texts
    readonly property bool flagMode: game.operationMode === OperationMode.Flag
    enabled: !game.isReplayMode
    padding: 4
    icon.source: flagMode ? "images/flag.png" : "images/mine.png"
    icon.width: 24
    icon.height: 24
    // The images keep their own colours.
    icon.color: Theme.clear
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.text: texts.revision >= 0 ? texts.get(flagMode ? "flagMode" : "revealMode") : ""
    focusPolicy: Qt.StrongFocus
    Accessible.name: ToolTip.text
    onClicked: game.toggleOperationMode()
    // The mine and the flag keep their own colours: a light disc under them on a dark bar.
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: width / 2
        color: button.down ? Theme.buttonDown : Theme.imageGround
    }
    FocusRing { target: button }
    HoverHandler { cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor }

    CoolingMask {
        anchors.centerIn: parent
        width: 48
        height: 48
        visible: button.game.modeCoolingMask
        circular: true
        durationMs: Math.max(0, button.game.nextReplayDurationMs)
        overMax: button.game.nextReplayDurationOverMax
        running: button.game.isReplaying
        // Each replay step announces the next pause: the countdown starts again.
        cycle: button.game.totalActions
    }
}
