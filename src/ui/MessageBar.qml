import QtQuick
import QtQuick.Controls
import Zelvar

// A transient message along the bottom edge, as plain text (it may name the server's or another
// player's texts). A colour names a state ("red", "green", "orange") or is the neutral bar.
Rectangle {
    id: bar
    property alias text: label.text
    property int duration: 2000
    function show(message, colour) {
        text = message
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
    height: label.implicitHeight + 28
    z: 50
    Label {
        id: label
        objectName: "messageText"
        anchors.fill: parent
        anchors.margins: 14
        color: Theme.onColour(bar.color)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
    Timer { id: hideTimer; interval: bar.duration; onTriggered: bar.visible = false }
}
