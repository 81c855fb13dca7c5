import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The home screen's yes/no question: cancel first (grey), confirm second in the given colour.
// ask() shows it; answered(true) for confirm, answered(false) for cancel; a dialog closed any
// other way answers nothing.
Dialog {
    id: dialog
    property var texts
    property string content: ""
    property string confirmText: ""
    property string cancelText: ""
    property color confirmColor: "#1E88E5"
    property var _onConfirm: null
    signal answered(bool confirmed)

    function ask(titleText, contentText, confirm, colour, cancel, onConfirm) {
        title = titleText
        content = contentText
        confirmText = confirm
        confirmColor = colour
        cancelText = cancel === undefined || cancel === null || cancel === "" ? texts.get("cancel") : cancel
        _onConfirm = onConfirm === undefined ? null : onConfirm
        open()
    }

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    contentItem: Label {
        objectName: "confirmationContent"
        text: dialog.content
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        Button {
            objectName: "confirmationCancel"
            flat: true
            text: dialog.cancelText
            palette.buttonText: "#757575"
            contentItem: Label { text: parent.text; color: "#757575"; textFormat: Text.PlainText; horizontalAlignment: Text.AlignHCenter }
            onClicked: { dialog.close(); dialog.answered(false) }
        }
        Button {
            objectName: "confirmationConfirm"
            flat: true
            text: dialog.confirmText
            contentItem: Label { text: parent.text; color: dialog.confirmColor; font.bold: true; textFormat: Text.PlainText; horizontalAlignment: Text.AlignHCenter }
            onClicked: {
                dialog.close()
                dialog.answered(true)
                const action = dialog._onConfirm
                dialog._onConfirm = null
                if (action) action()
            }
        }
    }
}
