import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelvar

// The selected battlefront's card: back, the name and the description (edited in place:
// Enter saves, Shift+Enter breaks a description line, Escape puts the stored text back, losing
// the focus saves), the lock toggle, delete (or quit for a taken-over battlefront) and the sync
// button. A taken-over battlefront's name and description are not editable.
Rectangle {
    id: card
    required property BrowserState browser
    required property UiTexts texts
    property bool narrow: false
    signal closeRequested()
    signal deleteRequested(string uuid)

    readonly property var battlefront: browser.selectedLocal
    readonly property string uuid: battlefront.uuid || ""
    readonly property bool fromRemote: battlefront.origin === "remote"
    property bool editingName: false
    property bool editingDescription: false
    readonly property int innerMargin: narrow ? 6 : 16
    readonly property int iconSize: narrow ? 16 : 20
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }

    function startEditName() {
        if (fromRemote) return
        nameField.text = battlefront.name
        editingName = true
        Qt.callLater(function() { nameField.forceActiveFocus(); nameField.selectAll() })
    }
    function startEditDescription() {
        if (fromRemote) return
        descriptionField.text = battlefront.description
        editingDescription = true
        Qt.callLater(function() { descriptionField.forceActiveFocus(); descriptionField.selectAll() })
    }
    function saveName() {
        if (!editingName) return
        editingName = false
        browser.saveName(uuid, nameField.text)
    }
    function saveDescription() {
        if (!editingDescription) return
        editingDescription = false
        browser.saveDescription(uuid, descriptionField.text)
    }
    function cancelName() { nameField.text = battlefront.name; editingName = false; card.forceActiveFocus() }
    function cancelDescription() { descriptionField.text = battlefront.description; editingDescription = false; card.forceActiveFocus() }

    Connections {
        target: card.browser
        function onEdited(uuid, field, ok) {
            if (uuid !== card.uuid || ok) return
            if (field === "name") nameField.text = card.battlefront.name
            if (field === "description") descriptionField.text = card.battlefront.description
        }
    }
    onUuidChanged: { editingName = false; editingDescription = false }

    color: "white"
    radius: 8
    border.color: "#E0E0E0"
    implicitHeight: column.implicitHeight + 2 * innerMargin

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: card.innerMargin
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            ToolButton {
                objectName: "cardBack"
                text: "←"
                palette.buttonText: "#2196F3"
                ToolTip.visible: hovered
                ToolTip.text: card.t("returnButton")
                onClicked: card.closeRequested()
            }
            // The name: read-only, a box that starts editing, or the field.
            Label {
                objectName: "cardNameFixed"
                visible: card.fromRemote
                Layout.fillWidth: true
                text: card.battlefront.name || ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: card.narrow ? 12 : 14
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: "cardNameBox"
                visible: !card.fromRemote && !card.editingName
                Layout.fillWidth: true
                implicitHeight: nameLabel.implicitHeight + 8
                radius: 6
                color: nameHover.hovered ? "#E3F2FD" : "#F5F5F5"
                border.color: nameHover.hovered ? "#42A5F5" : "#BBDEFB"
                HoverHandler { id: nameHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: card.startEditName() }
                ToolTip.visible: nameHover.hovered
                ToolTip.text: card.t("clickToEditName")
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    Label {
                        id: nameLabel
                        objectName: "cardName"
                        Layout.fillWidth: true
                        text: card.battlefront.name || ""
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: card.narrow ? 12 : 14
                        color: nameHover.hovered ? "#1565C0" : "black"
                        elide: Text.ElideRight
                    }
                    Label { text: "✎"; color: nameHover.hovered ? "#1565C0" : "#1E88E5" }
                }
            }
            TextField {
                id: nameField
                objectName: "cardNameField"
                visible: card.editingName
                Layout.fillWidth: true
                font.bold: true
                color: "#1565C0"
                background: Rectangle { color: "#E3F2FD"; border.color: "#42A5F5"; border.width: 1; radius: 4 }
                Keys.onEscapePressed: card.cancelName()
                onAccepted: { card.saveName(); card.forceActiveFocus() }
                onActiveFocusChanged: if (!activeFocus && card.editingName) card.saveName()
            }
            ToolButton {
                objectName: "cardLock"
                text: card.battlefront.locked ? "🔒" : "🔓"
                font.pixelSize: card.iconSize
                palette.buttonText: card.battlefront.locked ? "#FFA000" : "#757575"
                ToolTip.visible: hovered
                ToolTip.text: card.t(card.battlefront.locked ? "unlock" : "lock")
                onClicked: card.browser.toggleLock(card.uuid)
            }
            ToolButton {
                objectName: card.fromRemote ? "cardQuit" : "cardDelete"
                text: card.fromRemote ? "⎋" : "🗑"
                palette.buttonText: "#F44336"
                ToolTip.visible: hovered
                ToolTip.text: card.t(card.fromRemote ? "quitBattlefrontTooltip" : "delete")
                onClicked: card.deleteRequested(card.uuid)
            }
            ToolButton {
                objectName: "cardSync"
                visible: card.battlefront.showSync === true
                text: card.battlefront.synced ? "☁" : "⇪"
                palette.buttonText: card.battlefront.synced ? "#4CAF50" : "#9E9E9E"
                ToolTip.visible: hovered
                ToolTip.text: card.t(card.battlefront.synced ? "synced" : "notSynced")
                onClicked: card.browser.syncNow()
            }
        }
        // The description.
        Label {
            objectName: "cardDescriptionFixed"
            visible: card.fromRemote
            Layout.fillWidth: true
            text: (card.battlefront.description || "").length > 0 ? card.battlefront.description : card.t("noDescription")
            textFormat: Text.PlainText
            font.italic: true
            wrapMode: Text.Wrap
        }
        Rectangle {
            objectName: "cardDescriptionBox"
            visible: !card.fromRemote && !card.editingDescription
            Layout.fillWidth: true
            implicitHeight: descriptionLabel.implicitHeight + 8
            radius: 6
            readonly property bool empty: (card.battlefront.description || "").length === 0
            color: descriptionHover.hovered ? "#E3F2FD" : "#F5F5F5"
            border.color: descriptionHover.hovered ? "#42A5F5" : "#BBDEFB"
            HoverHandler { id: descriptionHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: card.startEditDescription() }
            ToolTip.visible: descriptionHover.hovered
            ToolTip.text: card.t("clickToAddDescription")
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                Label {
                    id: descriptionLabel
                    objectName: "cardDescription"
                    Layout.fillWidth: true
                    text: parent.parent.empty ? card.t("clickToAddDescription") : card.battlefront.description
                    textFormat: Text.PlainText
                    font.italic: true
                    wrapMode: Text.Wrap
                    color: descriptionHover.hovered ? "#1565C0" : (parent.parent.empty ? "#9E9E9E" : "#616161")
                }
                Label { text: "✎"; color: descriptionHover.hovered ? "#1565C0" : "#1E88E5" }
            }
        }
        TextArea {
            id: descriptionField
            objectName: "cardDescriptionField"
            visible: card.editingDescription
            Layout.fillWidth: true
            Layout.maximumHeight: font.pixelSize * 4.5 + 16
            font.italic: true
            color: "#1565C0"
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: card.t("clickToAddDescription")
            placeholderTextColor: "#1E88E5"
            Keys.onPressed: function(event) {
                if (event.key === Qt.Key_Escape) {
                    card.cancelDescription()
                    event.accepted = true
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                           && !(event.modifiers & Qt.ShiftModifier)) {
                    card.saveDescription()
                    card.forceActiveFocus()
                    event.accepted = true
                }
            }
            onActiveFocusChanged: if (!activeFocus && card.editingDescription) card.saveDescription()
        }
    }
}
