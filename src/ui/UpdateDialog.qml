import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// A newer client build: optional (later, skip) or required (exit); "update now" opens the
// download page and leaves the dialog open. The versions and the changelog come from the web
// service and are shown as plain text (never as markup that could load an address). The
// buttons wrap onto a second line when the window is too narrow for them.
Dialog {
    id: dialog
    required property HomeController home
    required property UiTexts texts
    // The fields of HomeController::dialogModel.
    property var model: ({})
    readonly property bool required: !!model.required
    readonly property bool rtl: texts.rightToLeft
    Material.theme: Theme.materialTheme
    Material.accent: Theme.primary
    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    closePolicy: required ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    width: Math.min(parent ? parent.width - 32 : 420, 460)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)

    function showFor(m) { model = m; open() }

    background: Rectangle {
        color: Theme.dialog
        radius: 4
        border.color: Theme.divider
    }

    header: RowLayout {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { implicitWidth: 12 }
        Mark {
            shape: dialog.required ? "warning" : "download"
            color: dialog.required ? Theme.orange : Theme.blue
            size: 22
            Layout.topMargin: 16
        }
        Label {
            objectName: "updateTitle"
            text: dialog.required ? dialog.texts.tr.t("forceUpdateTitle") : dialog.texts.tr.t("updateAvailableTitle")
            font.pixelSize: 20
            font.weight: Font.Medium
            color: Theme.text
            Layout.fillWidth: true
            Layout.topMargin: 16
            wrapMode: Text.Wrap
        }
    }

    contentItem: ScrollView {
        id: scroller
        clip: true
        implicitHeight: body.implicitHeight
        contentWidth: availableWidth
        ColumnLayout {
            id: body
            LayoutMirroring.enabled: dialog.rtl
            LayoutMirroring.childrenInherit: true
            width: scroller.availableWidth
            spacing: 8
            Label {
                objectName: "updateCurrentVersion"
                text: dialog.texts.tr.t("currentVersion") + ": " + (dialog.model.currentVersion || "")
                textFormat: Text.PlainText
                color: Theme.text
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "updateLatestVersion"
                text: dialog.texts.tr.t("latestVersionText") + ": " + (dialog.model.latestVersion || "")
                textFormat: Text.PlainText
                color: Theme.successText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
            MenuSeparator { visible: !!dialog.model.changelog; Layout.fillWidth: true }
            Label {
                visible: !!dialog.model.changelog
                text: dialog.texts.tr.t("updateLog")
                color: Theme.text
                font.weight: Font.Medium
            }
            Rectangle {
                visible: !!dialog.model.changelog
                Layout.fillWidth: true
                implicitHeight: logText.implicitHeight + 16
                color: Theme.field
                radius: 4
                Label {
                    id: logText
                    objectName: "updateChangelog"
                    anchors.fill: parent
                    anchors.margins: 8
                    text: dialog.model.changelog || ""
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.family: "Roboto Mono, Noto Sans Mono, monospace"
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: Flow {
        // From the end edge: "update now" last in reading order, at the end.
        layoutDirection: dialog.rtl ? Qt.LeftToRight : Qt.RightToLeft
        spacing: 4
        padding: 8
        ActionButton {
            objectName: "updateNowButton"
            primary: true
            text: dialog.texts.tr.t("updateNow")
            onClicked: dialog.home.updateNow(dialog.model.downloadUrl || "")
        }
        ActionButton {
            objectName: "exitAppButton"
            visible: dialog.required
            text: dialog.texts.tr.t("exitApp")
            onClicked: { dialog.close(); dialog.home.exitApp() }
        }
        ActionButton {
            objectName: "skipVersionButton"
            visible: !dialog.required
            text: dialog.texts.tr.t("skipThisVersion")
            onClicked: { dialog.close(); dialog.home.skipVersion(dialog.model.latestBuild) }
        }
        ActionButton {
            objectName: "remindLaterButton"
            visible: !dialog.required
            text: dialog.texts.tr.t("remindLater")
            onClicked: dialog.close()
        }
    }
}
