import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The settings as a sheet rising from the bottom (small windows and the game bar): the counter
// switches, the reset and the language, and a card about the program. No board width here.
Popup {
    id: sheet
    objectName: "settingsSheet"
    required property UserSettingsNotifier settings
    required property UiTexts texts
    readonly property bool landscape: parent ? parent.width > parent.height : false
    readonly property bool small: parent ? parent.width < 360 : false
    Material.theme: Theme.materialTheme
    Material.accent: Theme.primary
    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    x: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height * (landscape ? 0.9 : 0.7) : 560
    y: parent ? parent.height - height : 0

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.OutCubic } }


    SettingsForm { id: form; holder: sheet.settings }
    readonly property var settingsForm: form

    background: Item {
        Rectangle {
            // The shadow above the sheet.
            anchors.fill: parent
            anchors.topMargin: -3
            radius: 24
            color: Theme.shadow
        }
        Rectangle {
            anchors.fill: parent
            radius: 24
            color: Theme.dialog
            Rectangle {
                // Square corners at the bottom.
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 24
                color: parent.color
            }
        }
    }

    contentItem: ColumnLayout {
        LayoutMirroring.enabled: sheet.texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            implicitWidth: 40
            implicitHeight: 4
            radius: 2
            color: Theme.handle
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            Label {
                objectName: "settingsTitle"
                Layout.fillWidth: true
                text: sheet.texts.tr.t("settings")
                color: Theme.text
                font.pixelSize: sheet.small ? 20 : 24
                font.bold: true
            }
            IconButton {
                objectName: "settingsCloseButton"
                iconName: "close"
                tip: sheet.texts.tr.t("close")
                onClicked: sheet.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
        BusyIndicator {
            objectName: "settingsLoading"
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
            running: !form.initialized
            visible: running
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: form.initialized
            clip: true
            contentWidth: availableWidth
            ColumnLayout {
                width: scroller.availableWidth
                spacing: 10
                Item { implicitHeight: 4 }
                Label {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: sheet.texts.tr.t("gameSettings")
                    color: Theme.readable(Theme.blue, Theme.dialog)
                    font.bold: true
                    font.pixelSize: sheet.small ? 16 : 18
                }
                Frame {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    padding: 0
                    SettingsPanel {
                        width: parent.width
                        form: form
                        texts: sheet.texts
                        withBoardWidth: false
                        titleSize: sheet.small ? 14 : 16
                        descriptionSize: sheet.small ? 12 : 14
                    }
                }
                Label {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: sheet.texts.tr.t("aboutZelvar")
                    color: Theme.readable(Theme.blue, Theme.dialog)
                    font.bold: true
                    font.pixelSize: sheet.small ? 16 : 18
                }
                Frame {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            text: sheet.texts.tr.t("gameIntroduction")
                            color: Theme.textHint
                            wrapMode: Text.Wrap
                            font.pixelSize: sheet.small ? 12 : 14
                        }
                        RowLayout {
                            Label { text: sheet.texts.tr.t("version") + ":"; color: Theme.text; font.pixelSize: sheet.small ? 12 : 14 }
                            Label {
                                objectName: "settingsVersion"
                                text: form.versionName
                                color: Theme.text
                                font.pixelSize: sheet.small ? 12 : 14
                            }
                        }
                    }
                }
            }
        }
    }
}
