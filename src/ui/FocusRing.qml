import QtQuick
import Zelvar

// The keyboard focus of a control, drawn around it in both themes.
Rectangle {
    required property Item target
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: 1
    // Controls tell keyboard focus apart (visualFocus); a plain item shows any active focus.
    visible: target.visualFocus !== undefined ? target.visualFocus : target.activeFocus
    color: Theme.clear
    radius: 4
    border.width: 2
    border.color: Theme.focus
    z: 100
}
