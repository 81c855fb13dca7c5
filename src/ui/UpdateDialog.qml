import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// A newer client build: optional (later, skip) or required (exit); "update now" opens the
// download page and leaves the dialog open.
Dialog {
    id: dialog
    required property HomeController home
    required property UiTexts texts
    // The fields of HomeController::dialogModel.
    property var model: ({})
    readonly property bool required: !!model.required
    readonly property bool rtl: texts.rightToLeft
    modal: true
    closePolicy: required ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    width: Math.min(parent ? parent.width - 32 : 420, 460)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)

    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }
    function showFor(m) { model = m; open() }

    background: Rectangle {
        color: dialog.Material.dialogColor
        radius: 4
        border.color: "#1F000000"
    }

    header: RowLayout {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { implicitWidth: 12 }
        Label {
            text: dialog.required ? "⚠" : "🆕"
            color: dialog.required ? "#FF9800" : "#2196F3"
            font.pixelSize: 22
            Layout.topMargin: 16
        }
        Label {
            objectName: "updateTitle"
            text: dialog.required ? dialog.t("forceUpdateTitle") : dialog.t("updateAvailableTitle")
            font.pixelSize: 20
            font.weight: Font.Medium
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
                text: dialog.t("currentVersion") + ": " + (dialog.model.currentVersion || "")
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "updateLatestVersion"
                text: dialog.t("latestVersionText") + ": " + (dialog.model.latestVersion || "")
                color: "#4CAF50"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
            MenuSeparator { visible: !!dialog.model.changelog; Layout.fillWidth: true }
            Label {
                visible: !!dialog.model.changelog
                text: dialog.t("updateLog")
                font.weight: Font.Medium
            }
            Rectangle {
                visible: !!dialog.model.changelog
                Layout.fillWidth: true
                implicitHeight: logText.implicitHeight + 16
                color: dialog.Material.theme === Material.Dark ? "#2A2A2A" : "#F5F5F5"
                radius: 4
                Label {
                    id: logText
                    objectName: "updateChangelog"
                    anchors.fill: parent
                    anchors.margins: 8
                    text: dialog.model.changelog || ""
                    font.family: "Roboto Mono, Noto Sans Mono, monospace"
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: RowLayout {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        spacing: 4
        Item { Layout.fillWidth: true }
        Button {
            objectName: "remindLaterButton"
            visible: !dialog.required
            flat: true
            text: dialog.t("remindLater")
            onClicked: dialog.close()
        }
        Button {
            objectName: "skipVersionButton"
            visible: !dialog.required
            flat: true
            text: dialog.t("skipThisVersion")
            onClicked: { dialog.close(); dialog.home.skipVersion(dialog.model.latestBuild) }
        }
        Button {
            objectName: "exitAppButton"
            visible: dialog.required
            flat: true
            text: dialog.t("exitApp")
            onClicked: { dialog.close(); dialog.home.exitApp() }
        }
        Button {
            objectName: "updateNowButton"
            highlighted: true
            Material.elevation: 0
            text: "⬇ " + dialog.t("updateNow")
            onClicked: dialog.home.updateNow(dialog.model.downloadUrl || "")
        }
        Item { implicitWidth: 8 }
    }
}
