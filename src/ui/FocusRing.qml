import QtQuick
import Zelvar

// The keyboard focus of a control, drawn around it in both themes.
Rectangle {
    required property Item target
    anchors.fill: parent
    anchors.margins: 1
    visible: target.visualFocus === true || (target.activeFocus && target.focusReason === Qt.TabFocusReason)
             || (target.activeFocus && target.focusReason === Qt.BacktabFocusReason)
    color: "transparent"
    radius: 4
    border.width: 2
    border.color: Theme.focus
    z: 100
}
