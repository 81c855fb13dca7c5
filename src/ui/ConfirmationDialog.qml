import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The home screen's yes/no question: cancel first (grey), confirm second in the given colour
// (made as dark or light as the dialog needs to read it). The texts may name another player's
// battlefront and are plain. Escape cancels; Enter confirms.
// ask() shows it; answered(true) for confirm, answered(false) for cancel; a dialog closed any
// other way answers nothing.
Dialog {
    id: dialog
    property var texts
    property string content: ""
    property string confirmText: ""
    property string cancelText: ""
    property color confirmColor: Theme.confirm
    property var _onConfirm: null
    signal answered(bool confirmed)

    function ask(titleText, contentText, confirm, colour, cancel, onConfirm) {
        title = titleText
        content = contentText
        confirmText = confirm
        confirmColor = colour
        cancelText = cancel === undefined || cancel === null || cancel === "" ? texts.tr.t("cancel") : cancel
        _onConfirm = onConfirm === undefined ? null : onConfirm
        open()
        confirmButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Material.theme: Theme.materialTheme
    Material.accent: Theme.primary
    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    anchors.centerIn: Overlay.overlay
    // A plain card: the style's shadowed background needs shader effects, which software
    // rendering lacks.
    background: Rectangle {
        color: Theme.dialog
        radius: 4
        border.color: Theme.divider
    }
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    header: Label {
        objectName: "confirmationTitle"
        text: dialog.title
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 20
        font.weight: Font.Medium
        padding: 24
        bottomPadding: 0
        elide: Text.ElideRight
        visible: text.length > 0
    }
    contentItem: Label {
        objectName: "confirmationContent"
        visible: text.length > 0
        text: dialog.content
        textFormat: Text.PlainText
        color: Theme.text
        wrapMode: Text.Wrap
    }
    function confirm() {
        close()
        answered(true)
        const action = _onConfirm
        _onConfirm = null
        if (action) action()
    }
    footer: DialogButtonBox {
        // The dialog's own card shows through.
        background: Item { implicitHeight: 52 }
        ActionButton {
            objectName: "confirmationCancel"
            text: dialog.cancelText
            tint: Theme.textHint
            onClicked: { dialog.close(); dialog.answered(false) }
        }
        ActionButton {
            id: confirmButton
            objectName: "confirmationConfirm"
            text: dialog.confirmText
            tint: dialog.confirmColor
            font.bold: true
            onClicked: dialog.confirm()
        }
    }
}
