import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The settings as a centred dialog (windows whose shorter side is 600 or more): the game
// settings with the board width, the reset, the language, and a card about the program.
Dialog {
    id: dialog
    objectName: "settingsDialog"
    required property UserSettingsNotifier settings
    required property UiTexts texts
    // The window's longer side: the manual width's upper bound.
    property real longerSide: parent ? Math.max(parent.width, parent.height) : 1024
    readonly property bool compact: width < 400
    readonly property int gap: compact ? 6 : 10
    Material.theme: Theme.materialTheme
    Material.accent: Theme.primary
    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 640, 580 + leftPadding + rightPadding)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)


    SettingsForm { id: form; holder: dialog.settings }

    // Drawn here: the style's elevated background needs shader effects, which not every
    // renderer has.
    background: Rectangle {
        color: Theme.dialog
        radius: 4
        border.color: Theme.divider
    }
    readonly property var settingsForm: form

    header: Label {
        objectName: "settingsTitle"
        text: dialog.texts.tr.t("settings")
        font.pixelSize: dialog.compact ? 18 : 22
        font.bold: true
        color: Theme.text
        padding: 20
        bottomPadding: 8
        horizontalAlignment: Text.AlignLeft
        LayoutMirroring.enabled: dialog.texts.rightToLeft
    }

    contentItem: Item {
        LayoutMirroring.enabled: dialog.texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        implicitHeight: form.initialized ? scroller.implicitHeight : 300
        implicitWidth: 580
        BusyIndicator {
            objectName: "settingsLoading"
            anchors.centerIn: parent
            running: !form.initialized
            visible: running
        }
        ScrollView {
            id: scroller
            anchors.fill: parent
            visible: form.initialized
            clip: true
            implicitHeight: body.implicitHeight
            contentWidth: availableWidth
            ColumnLayout {
                id: body
                width: scroller.availableWidth
                spacing: dialog.gap
                Label {
                    text: dialog.texts.tr.t("gameSettings")
                    color: Theme.readable(Theme.blue, Theme.dialog)
                    font.bold: true
                    font.pixelSize: dialog.compact ? 15 : 18
                }
                Frame {
                    Layout.fillWidth: true
                    padding: 0
                    SettingsPanel {
                        width: parent.width
                        form: form
                        texts: dialog.texts
                        withBoardWidth: true
                        longerSide: dialog.longerSide
                        titleSize: dialog.compact ? 11 : 15
                        descriptionSize: dialog.compact ? 9 : 12
                        gap: dialog.gap
                    }
                }
                Frame {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: dialog.gap / 2
                        Label {
                            text: dialog.texts.tr.t("aboutZelvar")
                            color: Theme.text
                            font.bold: true
                            font.pixelSize: dialog.compact ? 11 : 15
                        }
                        Label {
                            Layout.fillWidth: true
                            text: dialog.texts.tr.t("gameIntroduction")
                            color: Theme.textHint
                            wrapMode: Text.Wrap
                            font.pixelSize: dialog.compact ? 9 : 12
                        }
                        Label {
                            objectName: "settingsVersion"
                            text: dialog.texts.tr.t("version") + ": " + form.versionName
                            color: Theme.text
                            font.pixelSize: dialog.compact ? 9 : 12
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        // The dialog's own card shows through.
        background: Item { implicitHeight: 52 }
        LayoutMirroring.enabled: dialog.texts.rightToLeft
        LayoutMirroring.childrenInherit: true
        ActionButton {
            objectName: "settingsCloseButton"
            text: dialog.texts.tr.t("close")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
