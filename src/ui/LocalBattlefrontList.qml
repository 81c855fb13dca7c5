import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelvar

// The player's battlefronts, newest first: name (with the lock and the mining-method mark),
// continue and replay, the level and status badges, the description and the two dates.
// Tapping a card selects it.
Rectangle {
    id: list
    required property BrowserState browser
    required property UiTexts texts
    property bool narrow: false
    signal selected(string uuid)
    signal continueRequested(string uuid)
    signal replayRequested(string uuid)
    readonly property int innerMargin: narrow ? 6 : 16
    readonly property int spacing: narrow ? 4 : 16
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }
    function fill(key, name, value) { return t(key).replace("{" + name + "}", value) }

    color: "white"
    radius: 8
    border.color: "#E0E0E0"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: list.innerMargin
        spacing: 12
        Rectangle {
            radius: 12
            color: "#E3F2FD"
            implicitWidth: countText.implicitWidth + 16
            implicitHeight: countText.implicitHeight + 6
            Label {
                id: countText
                objectName: "battlefrontCountText"
                anchors.centerIn: parent
                text: "🏅 " + list.fill("battlefrontCount", "count", list.browser.localModel.count)
                font.bold: true
                font.pixelSize: 12
                color: "#1976D2"
            }
        }
        ListView {
            id: view
            objectName: "localListView"
            visible: count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: list.browser.localModel
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: row
                required property string uuid
                required property string name
                required property string description
                required property bool locked
                required property string levelKey
                required property int shownLevel
                required property bool isCompleted
                required property string statusKey
                required property string levelColor
                required property string miningMark
                required property string createdText
                required property string updatedText
                required property bool selected
                objectName: "localItem"
                width: view.width
                height: card.implicitHeight + (list.narrow ? 6 : 8)
                Rectangle {
                    id: card
                    objectName: "localCard"
                    width: parent.width
                    implicitHeight: content.implicitHeight + 2 * (list.narrow ? 6 : 10)
                    radius: 6
                    color: row.selected ? "#E3F2FD" : "white"
                    border.color: "#E0E0E0"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: list.selected(row.uuid)
                    }
                    ColumnLayout {
                        id: content
                        anchors.fill: parent
                        anchors.margins: list.narrow ? 6 : 10
                        spacing: list.narrow ? 2 : 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: list.narrow ? 0 : 4
                            Label { visible: row.locked; text: "🔒"; color: "#FFA000"; font.pixelSize: list.narrow ? 14 : 16 }
                            Item {
                                Layout.fillWidth: true
                                implicitHeight: localName.implicitHeight
                                Label {
                                    id: localName
                                    objectName: "localName"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.min(implicitWidth, parent.width - localMark.width - 4)
                                    text: row.name
                                    textFormat: Text.PlainText
                                    font.bold: true
                                    font.pixelSize: list.narrow ? 14 : 16
                                    elide: Text.ElideRight
                                }
                                Label {
                                    id: localMark
                                    objectName: "miningMark"
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: localName.width + 4
                                    visible: row.miningMark.length > 0
                                    text: "👍"
                                    color: row.miningMark === "red" ? "#F44336" : "#9E9E9E"
                                    font.pixelSize: list.narrow ? 12 : 14
                                }
                            }
                            ToolButton {
                                objectName: "continueLocal"
                                text: "🚀"
                                ToolTip.visible: hovered
                                ToolTip.text: list.t("continueGame")
                                onClicked: list.continueRequested(row.uuid)
                            }
                            ToolButton {
                                objectName: "replayLocal"
                                text: "▶"
                                palette.buttonText: "#42A5F5"
                                ToolTip.visible: hovered
                                ToolTip.text: list.t("replay")
                                onClicked: list.replayRequested(row.uuid)
                            }
                        }
                        RowLayout {
                            spacing: list.spacing / 2
                            Rectangle {
                                radius: 12
                                color: "#E3F2FD"
                                implicitWidth: levelText.implicitWidth + 12
                                implicitHeight: levelText.implicitHeight + 4
                                Label {
                                    id: levelText
                                    objectName: "localLevel"
                                    anchors.centerIn: parent
                                    text: list.fill(row.levelKey, "level", row.shownLevel)
                                    color: row.levelColor
                                    font.pixelSize: list.narrow ? 10 : 12
                                }
                            }
                            Rectangle {
                                readonly property color tint: row.isCompleted ? "#4CAF50" : "#2196F3"
                                radius: 12
                                color: Qt.rgba(tint.r, tint.g, tint.b, 25 / 255)
                                implicitWidth: statusText.implicitWidth + 12
                                implicitHeight: statusText.implicitHeight + 4
                                Label {
                                    id: statusText
                                    anchors.centerIn: parent
                                    text: (row.isCompleted ? "⚑ " : "🚀 ") + list.t(row.statusKey)
                                    color: parent.tint
                                    font.pixelSize: list.narrow ? 10 : 12
                                }
                            }
                        }
                        Label {
                            objectName: "localDescription"
                            visible: row.description.length > 0
                            Layout.fillWidth: true
                            Layout.topMargin: list.spacing
                            text: row.description
                            textFormat: Text.PlainText
                            font.italic: true
                            color: "#757575"
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: list.spacing
                            spacing: list.narrow ? 2 : 16
                            Label {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: list.t("created") + ": " + row.createdText
                                color: "#9E9E9E"; font.pixelSize: list.narrow ? 10 : 12; elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: list.t("updated") + ": " + row.updatedText
                                color: "#9E9E9E"; font.pixelSize: list.narrow ? 10 : 12; elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
        Label {
            objectName: "gameIntroduction"
            visible: view.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: list.t("gameIntroduction")
            color: "#9E9E9E"
        }
    }
}
