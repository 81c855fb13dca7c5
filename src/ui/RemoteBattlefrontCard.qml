import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelvar

// A leaderboard battlefront's card: back, the rank badge, the name in the rank's colour, the
// creator and the description. Read-only; the server's texts are shown as plain text.
Rectangle {
    id: card
    required property BrowserState browser
    required property UiTexts texts
    property bool narrow: false
    signal closeRequested()
    readonly property var detail: browser.remoteDetail
    readonly property int innerMargin: narrow ? 6 : 16
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }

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
            spacing: 6
            ToolButton {
                objectName: "remoteBack"
                text: "←"
                palette.buttonText: "#2196F3"
                ToolTip.visible: hovered
                ToolTip.text: card.t("returnButton")
                onClicked: card.closeRequested()
            }
            Rectangle {
                objectName: "remoteRankBadge"
                Layout.preferredWidth: card.narrow ? 18 : 24
                Layout.preferredHeight: card.narrow ? 18 : 24
                radius: 12
                color: card.detail.rankColor || "#757575"
                Label {
                    anchors.centerIn: parent
                    text: card.detail.rank || 0
                    color: "white"
                    font.bold: true
                    font.pixelSize: card.narrow ? 10 : 12
                }
            }
            Label {
                objectName: "remoteName"
                Layout.fillWidth: true
                text: card.detail.name || ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: card.narrow ? 12 : 14
                color: card.detail.rankColor || "#757575"
                elide: Text.ElideRight
            }
        }
        Label {
            objectName: "remoteCreator"
            text: "👤 " + card.t("creater") + ": " + (card.detail.nickname || "")
            textFormat: Text.PlainText
            color: "#616161"
            font.pixelSize: (card.narrow ? 14 : 16) * 0.9
        }
        Rectangle {
            visible: (card.detail.description || "").length > 0
            Layout.fillWidth: true
            implicitHeight: remoteDescription.implicitHeight + 12
            radius: 6
            color: "#FAFAFA"
            border.color: "#E0E0E0"
            Label {
                id: remoteDescription
                objectName: "remoteDescription"
                anchors.fill: parent
                anchors.margins: 6
                text: card.detail.description || ""
                textFormat: Text.PlainText
                font.italic: true
                color: "#616161"
                wrapMode: Text.Wrap
                font.pixelSize: (card.narrow ? 14 : 16) * 0.9
            }
        }
    }
}
