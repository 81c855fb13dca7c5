import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The nickname dialog: the field starts with the current nickname; save checks it (trimmed,
// not empty, at most the allowed length) and only then hands it to the browser.
Dialog {
    id: dialog
    property var texts
    property var browser
    property string errorKey: ""

    function start() {
        field.text = browser.deviceNickname
        errorKey = ""
        open()
        field.forceActiveFocus()
    }

    objectName: "nicknameDialog"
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
    title: texts.tr.t("nicknameSetting")

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            text: dialog.texts.tr.t("nicknameDesc")
            textFormat: Text.PlainText
            color: Theme.text
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: field
            objectName: "nicknameField"
            Layout.fillWidth: true
            placeholderText: dialog.texts.tr.t("enterNickname")
            onAccepted: saveButton.clicked()
        }
        Label {
            objectName: "nicknameError"
            visible: dialog.errorKey.length > 0
            text: dialog.errorKey.length > 0 ? dialog.texts.tr.t(dialog.errorKey) : ""
            textFormat: Text.PlainText
            color: Theme.dangerText
        }
    }
    footer: DialogButtonBox {
        // The dialog's own card shows through.
        background: Item { implicitHeight: 52 }
        ActionButton {
            objectName: "nicknameCancel"
            text: dialog.texts.tr.t("cancel")
            onClicked: dialog.close()
        }
        ActionButton {
            id: saveButton
            objectName: "nicknameSave"
            text: dialog.texts.tr.t("save")
            onClicked: {
                dialog.errorKey = dialog.browser.saveNickname(field.text)
                if (dialog.errorKey.length === 0) dialog.close()
            }
        }
    }
}
