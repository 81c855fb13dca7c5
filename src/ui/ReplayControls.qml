import QtQuick
import QtQuick.Controls
import Zelvar

// Step back, play / pause, step forward.
Row {
    id: controls
    required property GameController game
    required property UiTexts texts

    IconButton {
        objectName: "stepBackwardButton"
        anchors.verticalCenter: parent.verticalCenter
        iconName: controls.texts.rightToLeft ? "chevron_right" : "chevron_left"
        symbolSize: 28
        tip: controls.texts.tr.t("previousStep")
        enabled: !controls.game.isReplaying && controls.game.canStepBackward
        onClicked: controls.game.stepBackward()
    }
    IconButton {
        objectName: "playPauseButton"
        anchors.verticalCenter: parent.verticalCenter
        iconName: controls.game.isReplaying ? "pause" : "play"
        tip: controls.texts.tr.t(controls.game.isReplaying ? "pause" : "play")
        enabled: controls.game.canStepForward
        onClicked: controls.game.isReplaying ? controls.game.pauseReplay() : controls.game.playReplay()
    }
    IconButton {
        objectName: "stepForwardButton"
        anchors.verticalCenter: parent.verticalCenter
        iconName: controls.texts.rightToLeft ? "chevron_left" : "chevron_right"
        symbolSize: 28
        tip: controls.texts.tr.t("nextStep")
        enabled: !controls.game.isReplaying && controls.game.canStepForward
        onClicked: controls.game.stepForward()
    }
}
