import QtQuick
import QtQuick.Controls
import Zelvar

// A flat button showing one mark in its colour, with a tooltip; disabled buttons show the
// forbidden cursor and the theme's disabled tint. Space and Enter press it when it has the
// focus, which shows as a ring.
ToolButton {
    id: button
    property string iconName
    property string tip
    property color tint: Theme.mark
    property color disabledColor: Theme.markDisabled
    property int symbolSize: 22
    display: AbstractButton.IconOnly
    icon.source: iconName.length > 0 ? "qrc:/Zelvar/icons/" + iconName + ".png" : ""
    icon.width: symbolSize
    icon.height: symbolSize
    icon.color: enabled ? tint : disabledColor
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    FocusRing { target: button }
    HoverHandler { cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor }
}
