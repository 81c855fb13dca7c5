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
    function focusRow(i) {
        if (i < 0 || i >= view.count) return
        view.positionViewAtIndex(i, ListView.Contain)
        const item = view.itemAtIndex(i)
        if (item) item.forceActiveFocus(Qt.TabFocusReason)
    }

    color: Theme.card
    radius: 8
    border.color: Theme.cardBorder

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: list.innerMargin
        spacing: 12
        Rectangle {
            id: countBadge
            radius: 12
            color: Theme.chip(Theme.blue)
            implicitWidth: countText.implicitWidth + 16
            implicitHeight: countText.implicitHeight + 6
            Label {
                id: countText
                objectName: "battlefrontCountText"
                anchors.centerIn: parent
                text: list.texts.tr.fill("battlefrontCount", {count: list.browser.localModel.count})
                font.bold: true
                font.pixelSize: 12
                color: Theme.readable(Theme.blueDark, countBadge.color)
            }
        }
        ListView {
            id: view
            FocusInView { listView: view }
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
                required property int index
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
                // The keyboard: Tab reaches the rows, Up and Down move between them, Enter or
                // Space selects one.
                activeFocusOnTab: true
                Keys.onReturnPressed: list.selected(row.uuid)
                Keys.onEnterPressed: list.selected(row.uuid)
                Keys.onSpacePressed: list.selected(row.uuid)
                Keys.onUpPressed: list.focusRow(index - 1)
                Keys.onDownPressed: list.focusRow(index + 1)
                FocusRing { target: row; anchors.bottomMargin: list.narrow ? 6 : 8 }
                height: card.implicitHeight + (list.narrow ? 6 : 8)
                Rectangle {
                    id: card
                    objectName: "localCard"
                    width: parent.width
                    implicitHeight: content.implicitHeight + 2 * (list.narrow ? 6 : 10)
                    radius: 6
                    color: row.selected ? Theme.selectedRow : Theme.row
                    border.color: Theme.cardBorder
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
                            Mark { objectName: "lockedMark"; visible: row.locked; shape: "lock"; color: Theme.amber; size: list.narrow ? 14 : 16 }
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
                                    color: Theme.text
                                    elide: Text.ElideRight
                                }
                                Mark {
                                    id: localMark
                                    objectName: "miningMark"
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: localName.width + 4
                                    visible: row.miningMark.length > 0
                                    shape: "thumb_up"
                                    color: row.miningMark === "red" ? Theme.red : Theme.grey
                                    size: list.narrow ? 12 : 14
                                }
                            }
                            IconButton {
                                objectName: "continueLocal"
                                iconName: "rocket"
                                tint: Theme.blue
                                symbolSize: 20
                                tip: list.texts.tr.t("continueGame")
                                onClicked: list.continueRequested(row.uuid)
                            }
                            IconButton {
                                objectName: "replayLocal"
                                iconName: "play"
                                tint: Theme.blueLight
                                symbolSize: 20
                                tip: list.texts.tr.t("replay")
                                onClicked: list.replayRequested(row.uuid)
                            }
                        }
                        RowLayout {
                            spacing: list.spacing / 2
                            Rectangle {
                                id: levelBadge
                                radius: 12
                                color: Theme.chip(Theme.blue)
                                implicitWidth: levelText.implicitWidth + 12
                                implicitHeight: levelText.implicitHeight + 4
                                Label {
                                    id: levelText
                                    objectName: "localLevel"
                                    anchors.centerIn: parent
                                    text: list.texts.tr.fill(row.levelKey, {level: row.shownLevel})
                                    color: Theme.readable(row.levelColor, levelBadge.color)
                                    font.pixelSize: list.narrow ? 10 : 12
                                }
                            }
                            Rectangle {
                                id: statusBadge
                                readonly property color tint: row.isCompleted ? Theme.green : Theme.blue
                                radius: 12
                                color: Theme.chip(tint)
                                implicitWidth: statusText.implicitWidth + 12
                                implicitHeight: statusText.implicitHeight + 4
                                Label {
                                    id: statusText
                                    anchors.centerIn: parent
                                    text: list.texts.tr.t(row.statusKey)
                                    color: Theme.readable(statusBadge.tint, statusBadge.color)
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
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        // The two dates side by side where they fit, else one under the
                        // other: a date is never cut.
                        Flow {
                            id: dates
                            Layout.fillWidth: true
                            Layout.topMargin: list.spacing
                            spacing: list.narrow ? 2 : 16
                            Label {
                                objectName: "createdDate"
                                width: Math.min(implicitWidth, dates.width)
                                text: list.texts.tr.t("created") + ": " + row.createdText
                                color: Theme.textHint; font.pixelSize: list.narrow ? 10 : 12; wrapMode: Text.Wrap
                            }
                            Label {
                                objectName: "updatedDate"
                                width: Math.min(implicitWidth, dates.width)
                                text: list.texts.tr.t("updated") + ": " + row.updatedText
                                color: Theme.textHint; font.pixelSize: list.narrow ? 10 : 12; wrapMode: Text.Wrap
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
            text: list.texts.tr.t("gameIntroduction")
            color: Theme.textHint
        }
    }
}
