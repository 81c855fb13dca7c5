import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelvar

// The levels of a battlefront, highest first: each level's first map with its latest record;
// the branch maps of a level follow in an expansion. Serves the local levels and the remote
// ones (remote: the record's player is shown, badges in blue). A finished local record shows
// its 3BV, 3BV/s and efficiency, and the header the totals of the won levels once the model
// has measured them.
Rectangle {
    id: list
    required property var model
    required property UiTexts texts
    property bool remote: false
    property bool narrow: false
    readonly property int innerMargin: narrow ? 6 : 16
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }
    function fill(key, name, value) { return t(key).replace("{" + name + "}", value) }
    function percent(text) { return text === "-" ? text : fill("percentValue", "value", text) }
    // "3BV: 12", "3BV/s: 1.23", "Efficiency: 87%" of a statistics item.
    function statisticsTexts(s) {
        return [fill("threeBvParam", "value", s.threeBvText),
                fill("threeBvPerSecondParam", "value", s.threeBvPerSecondText),
                fill("efficiencyParam", "value", percent(s.efficiencyText))]
    }
    readonly property var totals: model.totals || ({})

    color: "white"
    radius: 8
    border.color: "#E0E0E0"

    component Badge: Rectangle {
        property alias text: label.text
        property color tint: "#2196F3"
        property color textColor: tint
        property int size: list.narrow ? 10 : 12
        radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 25 / 255)
        implicitWidth: label.implicitWidth + 12
        implicitHeight: label.implicitHeight + 4
        Label {
            id: label
            anchors.centerIn: parent
            color: parent.textColor
            font.pixelSize: parent.size
            textFormat: Text.PlainText
        }
    }

    component RecordItem: Rectangle {
        id: item
        property var map: ({})
        objectName: "recordItem"
        radius: 6
        color: "white"
        border.color: "#EEEEEE"
        implicitHeight: column.implicitHeight + 12
        readonly property bool hasRecord: map.hasRecord === true
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 6
            spacing: list.narrow ? 4 : 8
            RowLayout {
                spacing: list.narrow ? 4 : 8
                Badge {
                    objectName: "levelBadge"
                    tint: "#2196F3"
                    text: item.map.levelPrefixKey ? list.fill(item.map.levelPrefixKey, "level", item.map.shownLevel) : ""
                }
                Badge {
                    tint: list.remote ? "#2196F3" : (item.map.statusColor || "#9E9E9E")
                    text: list.fill("minesCount", "count", item.map.mineCount)
                }
                Badge {
                    visible: !list.remote
                    tint: item.map.statusColor || "#9E9E9E"
                    text: item.map.statusKey ? list.t(item.map.statusKey) : ""
                }
                Badge {
                    objectName: "recordNickname"
                    visible: list.remote
                    tint: "#757575"
                    text: item.map.nicknameShort || ""
                }
            }
            Rectangle {
                visible: !item.hasRecord && !list.remote
                Layout.fillWidth: true
                implicitHeight: noRecord.implicitHeight + 8
                radius: 8
                color: "#FAFAFA"
                border.color: "#E0E0E0"
                Label {
                    id: noRecord
                    anchors.centerIn: parent
                    text: list.t("noGameRecords")
                    font.italic: true
                    font.pixelSize: 12
                    color: "#9E9E9E"
                }
            }
            Rectangle {
                visible: item.hasRecord || list.remote
                Layout.fillWidth: true
                implicitHeight: details.implicitHeight + (list.narrow ? 8 : 12)
                radius: 8
                color: "#FAFAFA"
                border.color: "#E0E0E0"
                ColumnLayout {
                    id: details
                    anchors.fill: parent
                    anchors.margins: list.narrow ? 4 : 6
                    spacing: 2
                    readonly property int size: list.narrow ? 10 : 12
                    RowLayout {
                        spacing: 8
                        Label { text: list.fill("gameDurationParam", "seconds", item.map.durationText || "-"); color: "#757575"; font.pixelSize: details.size }
                        Label { text: list.fill("actionsCountParam", "count", item.map.actionsText || "-"); color: "#757575"; font.pixelSize: details.size }
                        Label {
                            text: list.fill("miningMethodParam", "method", item.map.methodKey ? list.t(item.map.methodKey) : "-")
                            color: "#757575"; font.pixelSize: details.size
                        }
                        Label { objectName: "blindMark"; visible: item.map.blind === true; text: "👍"; color: "#F44336"; font.pixelSize: details.size }
                    }
                    Label {
                        objectName: "recordStatistics"
                        visible: !!item.map.statistics
                        Layout.fillWidth: true
                        text: item.map.statistics ? list.statisticsTexts(item.map.statistics).join("   ") : ""
                        wrapMode: Text.Wrap
                        color: "#455A64"; font.pixelSize: details.size
                    }
                    Label {
                        objectName: "startText"
                        text: list.fill("startTimeParam", "time", item.map.startText || "-")
                        color: "#757575"; font.pixelSize: details.size
                    }
                    Label {
                        objectName: "endText"
                        text: list.fill("endTimeParam", "time", item.map.endText || "-")
                        color: "#757575"; font.pixelSize: details.size
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: list.innerMargin
        spacing: 8
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Rectangle {
                radius: 12
                color: list.remote ? "#FFEBEE" : "#E8F5E9"
                implicitWidth: header.implicitWidth + 16
                implicitHeight: header.implicitHeight + 6
                width: implicitWidth
                height: implicitHeight
                Label {
                    id: header
                    objectName: "levelCountText"
                    anchors.centerIn: parent
                    text: "☰ " + list.fill("levelCount", "count", list.model.count)
                    color: list.remote ? "#D32F2F" : "#388E3C"
                    font.pixelSize: list.narrow ? 12 : 14
                    font.bold: true
                }
            }
            // The won levels' totals; "…" while the levels are being measured.
            Rectangle {
                id: totalsBadge
                objectName: "levelTotals"
                readonly property alias text: totalsLabel.text
                visible: !list.remote && (list.totals.threeBvText !== undefined || list.model.measuring === true)
                radius: 12
                color: "#ECEFF1"
                width: Math.min(totalsLabel.implicitWidth + 16, list.width - 2 * list.innerMargin)
                height: totalsLabel.height + 6
                Label {
                    id: totalsLabel
                    x: 8
                    y: 3
                    width: parent.width - 16
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    color: "#455A64"
                    font.pixelSize: list.narrow ? 11 : 13
                    text: list.totals.threeBvText === undefined ? "Σ …"
                          : "Σ " + [list.fill("wonLevelsParam", "count", list.totals.wonLevels)]
                                   .concat(list.statisticsTexts(list.totals)).join(" · ")
                }
            }
        }
        ListView {
            id: view
            objectName: "levelView"
            visible: list.model.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: list.narrow ? 4 : 8
            model: list.model
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            delegate: Column {
                id: level
                required property int index
                required property var first
                required property var branches
                required property int branchCount
                property bool expanded: false
                objectName: "levelItem"
                width: view.width
                spacing: 4
                ListView.onReused: expanded = false
                RecordItem { width: parent.width; map: level.first || ({}) }
                Row {
                    visible: level.branchCount > 0
                    anchors.right: parent.right
                    spacing: 4
                    Label {
                        objectName: "branchCountText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: list.fill("getBranchMapCount", "count", level.branchCount)
                        color: "#757575"
                        font.pixelSize: 12
                    }
                    ToolButton {
                        objectName: "expandButton"
                        text: level.expanded ? "▲" : "▼"
                        ToolTip.visible: hovered
                        ToolTip.text: list.t(level.expanded ? "collapse" : "expand")
                        onClicked: level.expanded = !level.expanded
                    }
                }
                Repeater {
                    model: level.expanded ? level.branches : []
                    delegate: Item {
                        required property var modelData
                        objectName: "branchItem"
                        width: level.width
                        implicitHeight: branch.implicitHeight + 8
                        height: implicitHeight
                        RecordItem {
                            id: branch
                            x: 24
                            width: parent.width - 36
                            map: parent.modelData
                        }
                    }
                }
            }
        }
        Label {
            objectName: "noLevelRecords"
            visible: list.model.count === 0
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            text: (list.remote ? "☰\n" : "") + list.t("noLevelRecords")
            horizontalAlignment: Text.AlignHCenter
            color: "#757575"
            font.pixelSize: 14
        }
    }
}
