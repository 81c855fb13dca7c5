import QtQuick
import QtQuick.Controls
import Zelvar

// A transient message along the bottom edge, as plain text (it may name the server's or another
// player's texts). A colour names a state ("red", "green", "orange") or is the neutral bar.
// A message may offer one action (its button's text): pressing it emits acted() and hides the
// bar; such a message stays longer, and while its button has the keyboard.
Rectangle {
    id: bar
    property alias text: label.text
    property int duration: 2000
    readonly property alias actionText: actionButton.text
    signal acted()
    function show(message, colour, action) {
        text = message
        actionButton.text = action || ""
        color = Theme.messageColours[colour] || Theme.message
        visible = true
        hideTimer.restart()
    }
    visible: false
    color: Theme.message
    radius: 4
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 8
    z: 50
    height: Math.max(label.implicitHeight + 28, actionButton.visible ? actionButton.implicitHeight + 12 : 0)
    Label {
        id: label
        objectName: "messageText"
        anchors.fill: parent
        anchors.margins: 14
        anchors.rightMargin: actionButton.visible ? actionButton.width + 22 : 14
        color: Theme.onColour(bar.color)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
    ActionButton {
        id: actionButton
        objectName: "messageAction"
        visible: text.length > 0
        primary: true
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        onClicked: { bar.visible = false; bar.acted() }
    }
    Timer {
        id: hideTimer
        interval: actionButton.visible ? Math.max(bar.duration, 6000) : bar.duration
        onTriggered: if (actionButton.activeFocus) restart(); else bar.visible = false
    }
}
