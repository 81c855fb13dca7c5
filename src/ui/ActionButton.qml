import QtQuick
import QtQuick.Controls
import Zelvar

// A dialog's or a panel's text button, drawn here in the theme's colours on every renderer: the
// primary one filled, the others as coloured text. Space and Enter press it when it has the
// focus, which shows as a ring.
Button {
    id: button
    property bool primary: false
    property color tint: Theme.accentText
    flat: !primary
    focusPolicy: Qt.StrongFocus
    font.weight: Font.Medium
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    contentItem: Label {
        text: button.text
        font: button.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // Readable also on the pressed button's shade.
        color: !button.enabled ? Theme.textHint
               : button.primary ? Theme.textOnPrimary : Theme.readable(button.tint, Theme.buttonDown)
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 4
        color: button.primary ? (button.down ? Theme.primaryDown : Theme.primary)
                              : (button.down ? Theme.buttonDown : (button.hovered ? Theme.field : Theme.clear))
    }
    FocusRing { target: button }
}
