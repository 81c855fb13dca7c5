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

    color: Theme.card
    radius: 8
    border.color: Theme.cardBorder
    implicitHeight: column.implicitHeight + 2 * innerMargin

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: card.innerMargin
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            IconButton {
                objectName: "cardBack"
                iconName: card.texts.rightToLeft ? "forward" : "back"
                tint: Theme.blue
                tip: card.texts.tr.t("returnButton")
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
                color: Theme.text
                elide: Text.ElideRight
            }
            Rectangle {
                id: nameBox
                objectName: "cardNameBox"
                activeFocusOnTab: visible
                Keys.onReturnPressed: card.startEditName()
                Keys.onEnterPressed: card.startEditName()
                Keys.onSpacePressed: card.startEditName()
                visible: !card.fromRemote && !card.editingName
                Layout.fillWidth: true
                implicitHeight: nameLabel.implicitHeight + 8
                radius: 6
                color: nameHover.hovered ? Theme.fieldHover : Theme.field
                border.color: nameHover.hovered || nameBox.activeFocus ? Theme.fieldBorderHover : Theme.fieldBorder
                border.width: nameBox.activeFocus ? 2 : 1
                HoverHandler { id: nameHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: card.startEditName() }
                ToolTip.visible: nameHover.hovered
                ToolTip.text: card.texts.tr.t("clickToEditName")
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
                        color: nameHover.hovered ? Theme.accentText : Theme.text
                        elide: Text.ElideRight
                    }
                    Mark { shape: "edit"; size: 16; color: Theme.readable(Theme.confirm, Theme.field) }
                }
            }
            TextField {
                id: nameField
                objectName: "cardNameField"
                visible: card.editingName
                Layout.fillWidth: true
                font.bold: true
                color: Theme.accentText
                background: Rectangle { color: Theme.fieldHover; border.color: Theme.fieldBorderHover; border.width: 1; radius: 4 }
                Keys.onEscapePressed: card.cancelName()
                onAccepted: { card.saveName(); card.forceActiveFocus() }
                onActiveFocusChanged: if (!activeFocus && card.editingName) card.saveName()
            }
            IconButton {
                objectName: "cardLock"
                iconName: card.battlefront.locked ? "lock" : "lock_open"
                symbolSize: card.iconSize
                tint: card.battlefront.locked ? Theme.amber : Theme.greyDark
                tip: card.texts.tr.t(card.battlefront.locked ? "unlock" : "lock")
                onClicked: card.browser.toggleLock(card.uuid)
            }
            IconButton {
                objectName: card.fromRemote ? "cardQuit" : "cardDelete"
                iconName: card.fromRemote ? "quit" : "delete"
                symbolSize: card.iconSize
                tint: Theme.red
                tip: card.texts.tr.t(card.fromRemote ? "quitBattlefrontTooltip" : "delete")
                onClicked: card.deleteRequested(card.uuid)
            }
            IconButton {
                objectName: "cardSync"
                visible: card.battlefront.showSync === true
                iconName: card.battlefront.synced ? "synced" : "upload"
                symbolSize: card.iconSize
                tint: card.battlefront.synced ? Theme.green : Theme.grey
                tip: card.texts.tr.t(card.battlefront.synced ? "synced" : "notSynced")
                onClicked: card.browser.syncNow()
            }
        }
        // The description.
        Label {
            objectName: "cardDescriptionFixed"
            visible: card.fromRemote
            Layout.fillWidth: true
            text: (card.battlefront.description || "").length > 0 ? card.battlefront.description : card.texts.tr.t("noDescription")
            textFormat: Text.PlainText
            font.italic: true
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        Rectangle {
            id: descriptionBox
            objectName: "cardDescriptionBox"
            activeFocusOnTab: visible
            Keys.onReturnPressed: card.startEditDescription()
            Keys.onEnterPressed: card.startEditDescription()
            Keys.onSpacePressed: card.startEditDescription()
            visible: !card.fromRemote && !card.editingDescription
            Layout.fillWidth: true
            implicitHeight: descriptionLabel.implicitHeight + 8
            radius: 6
            readonly property bool empty: (card.battlefront.description || "").length === 0
            color: descriptionHover.hovered ? Theme.fieldHover : Theme.field
            border.color: descriptionHover.hovered || descriptionBox.activeFocus ? Theme.fieldBorderHover : Theme.fieldBorder
            border.width: descriptionBox.activeFocus ? 2 : 1
            HoverHandler { id: descriptionHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: card.startEditDescription() }
            ToolTip.visible: descriptionHover.hovered
            ToolTip.text: card.texts.tr.t("clickToAddDescription")
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                Label {
                    id: descriptionLabel
                    objectName: "cardDescription"
                    Layout.fillWidth: true
                    text: parent.parent.empty ? card.texts.tr.t("clickToAddDescription") : card.battlefront.description
                    textFormat: Text.PlainText
                    font.italic: true
                    wrapMode: Text.Wrap
                    color: descriptionHover.hovered ? Theme.accentText : (parent.parent.empty ? Theme.textHint : Theme.textSecondary)
                }
                Mark { shape: "edit"; size: 16; color: Theme.readable(Theme.confirm, Theme.field) }
            }
        }
        TextArea {
            id: descriptionField
            objectName: "cardDescriptionField"
            visible: card.editingDescription
            Layout.fillWidth: true
            Layout.maximumHeight: font.pixelSize * 4.5 + 16
            font.italic: true
            color: Theme.accentText
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: card.texts.tr.t("clickToAddDescription")
            placeholderTextColor: Theme.textHint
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
