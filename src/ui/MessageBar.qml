import QtQuick
import QtQuick.Controls

// A transient message along the bottom edge.
Rectangle {
    id: bar
    property alias text: label.text
    property int duration: 2000
    function show(message, colour) {
        text = message
        color = colour === undefined ? "#323232" : colour
        visible = true
        hideTimer.restart()
    }
    visible: false
    color: "#323232"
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
        color: "white"
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
    Timer { id: hideTimer; interval: bar.duration; onTriggered: bar.visible = false }
}
