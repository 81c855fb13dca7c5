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
            spacing: 6
            IconButton {
                objectName: "remoteBack"
                iconName: card.texts.rightToLeft ? "forward" : "back"
                tint: Theme.blue
                tip: card.texts.tr.t("returnButton")
                onClicked: card.closeRequested()
            }
            Rectangle {
                objectName: "remoteRankBadge"
                Layout.preferredWidth: card.narrow ? 18 : 24
                Layout.preferredHeight: card.narrow ? 18 : 24
                radius: 12
                color: card.detail.rankColor || Theme.greyDark
                Label {
                    anchors.centerIn: parent
                    text: card.detail.rank || 0
                    color: Theme.onColour(parent.color)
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
                color: Theme.readable(card.detail.rankColor || Theme.greyDark, card.color)
                elide: Text.ElideRight
            }
        }
        Row {
            spacing: 4
            Mark { shape: "person"; size: 16; color: Theme.textHint; anchors.verticalCenter: parent.verticalCenter }
            Label {
                objectName: "remoteCreator"
                text: card.texts.tr.t("creater") + ": " + (card.detail.nickname || "")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: (card.narrow ? 14 : 16) * 0.9
            }
        }
        Rectangle {
            visible: (card.detail.description || "").length > 0
            Layout.fillWidth: true
            implicitHeight: remoteDescription.implicitHeight + 12
            radius: 6
            color: Theme.inset
            border.color: Theme.cardBorder
            Label {
                id: remoteDescription
                objectName: "remoteDescription"
                anchors.fill: parent
                anchors.margins: 6
                text: card.detail.description || ""
                textFormat: Text.PlainText
                font.italic: true
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                font.pixelSize: (card.narrow ? 14 : 16) * 0.9
            }
        }
    }
}
