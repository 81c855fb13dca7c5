import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The nickname dialog: the field starts with the current nickname; save checks it (trimmed,
// not empty, at most the allowed length) and only then hands it to the browser.
Dialog {
    id: dialog
    property var texts
    property var browser
    property string errorKey: ""
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }

    function start() {
        field.text = browser.deviceNickname
        errorKey = ""
        open()
        field.forceActiveFocus()
    }

    objectName: "nicknameDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    title: t("nicknameSetting")

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            text: dialog.t("nicknameDesc")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: field
            objectName: "nicknameField"
            Layout.fillWidth: true
            placeholderText: dialog.t("enterNickname")
            onAccepted: saveButton.clicked()
        }
        Label {
            objectName: "nicknameError"
            visible: dialog.errorKey.length > 0
            text: dialog.errorKey.length > 0 ? dialog.t(dialog.errorKey) : ""
            textFormat: Text.PlainText
            color: "#D32F2F"
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "nicknameCancel"
            flat: true
            text: dialog.t("cancel")
            onClicked: dialog.close()
        }
        Button {
            id: saveButton
            objectName: "nicknameSave"
            flat: true
            text: dialog.t("save")
            onClicked: {
                dialog.errorKey = dialog.browser.saveNickname(field.text)
                if (dialog.errorKey.length === 0) dialog.close()
            }
        }
    }
}
