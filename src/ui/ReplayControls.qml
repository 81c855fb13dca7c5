import QtQuick
import QtQuick.Controls
import Zelvar

// Step back, play / pause, step forward.
Row {
    id: controls
    required property GameController game
    required property UiTexts texts
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }

    IconButton {
        objectName: "stepBackwardButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "‹"
        symbolSize: 28
        tip: controls.t("previousStep")
        enabled: !controls.game.isReplaying && controls.game.canStepBackward
        onClicked: controls.game.stepBackward()
    }
    IconButton {
        objectName: "playPauseButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: controls.game.isReplaying ? "⏸" : "▶"
        tip: controls.t(controls.game.isReplaying ? "pause" : "play")
        enabled: controls.game.canStepForward
        onClicked: controls.game.isReplaying ? controls.game.pauseReplay() : controls.game.playReplay()
    }
    IconButton {
        objectName: "stepForwardButton"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "›"
        symbolSize: 28
        tip: controls.t("nextStep")
        enabled: !controls.game.isReplaying && controls.game.canStepForward
        onClicked: controls.game.stepForward()
    }
}
