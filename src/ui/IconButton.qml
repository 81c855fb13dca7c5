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
    // A press dismisses the tooltip until the pointer leaves: it would cover the menu or the
    // change the button just made.
    property bool tipDismissed: false
    onHoveredChanged: if (!hovered) tipDismissed = false
    onPressed: tipDismissed = true
    ToolTip.visible: hovered && !tipDismissed && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    // A plain round shade under the pointer or the press, on every renderer: the style's ripple
    // left a grey disc at the window's corner after a press that opened a popup.
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        x: (button.width - width) / 2
        y: (button.height - height) / 2
        width: Math.min(button.width, button.height)
        height: width
        radius: width / 2
        color: button.down ? Theme.buttonDown : (button.hovered && button.enabled ? Theme.field : Theme.clear)
    }
    FocusRing { target: button }
    HoverHandler { cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor }
}
