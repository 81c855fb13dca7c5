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
    // "Copy replay link" on a local map's finished record (the map's uuid).
    signal replayLinkRequested(string mapUuid)
    function percent(text) { return text === "-" ? text : texts.tr.fill("percentValue", {value: text}) }
    // "3BV: 12", "3BV/s: 1.23", "Efficiency: 87%" of a statistics item.
    function statisticsTexts(s) {
        // Each figure kept whole inside a right-to-left line ("3BV" is not split from its 3).
        return [texts.tr.ltr(texts.tr.fill("threeBvParam", {value: s.threeBvText})),
                texts.tr.ltr(texts.tr.fill("threeBvPerSecondParam", {value: s.threeBvPerSecondText})),
                texts.tr.fill("efficiencyParam", {value: texts.tr.ltr(percent(s.efficiencyText))})]
    }
    readonly property var totals: model.totals || ({})

    color: Theme.card
    radius: 8
    border.color: Theme.cardBorder

    component Badge: Rectangle {
        id: badge
        property alias text: label.text
        property color tint: Theme.blue
        property color textColor: Theme.readable(tint, badge.color)
        property int size: list.narrow ? 10 : 12
        radius: 12
        color: Theme.chip(tint)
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
        color: Theme.row
        border.color: Theme.rowBorder
        implicitHeight: column.implicitHeight + 12
        readonly property bool hasRecord: map.hasRecord === true
        // A finished local game: "Copy replay link" says whether and how it can be shared.
        readonly property bool linkOffered: !list.remote && (map.statusKey === "victory" || map.statusKey === "defeat")
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 6
            spacing: list.narrow ? 4 : 8
            RowLayout {
                spacing: list.narrow ? 4 : 8
                Badge {
                    objectName: "levelBadge"
                    tint: Theme.blue
                    text: item.map.levelPrefixKey ? list.texts.tr.fill(item.map.levelPrefixKey, {level: item.map.shownLevel}) : ""
                }
                Badge {
                    tint: list.remote ? Theme.blue : (item.map.statusColor || Theme.grey)
                    text: list.texts.tr.fill("minesCount", {count: item.map.mineCount})
                }
                Badge {
                    visible: !list.remote
                    tint: item.map.statusColor || Theme.grey
                    text: item.map.statusKey ? list.texts.tr.t(item.map.statusKey) : ""
                }
                Badge {
                    objectName: "recordNickname"
                    visible: list.remote
                    tint: Theme.greyDark
                    text: item.map.nicknameShort || ""
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "copyReplayLinkButton"
                    visible: item.linkOffered
                    Layout.preferredHeight: list.narrow ? 28 : 32
                    Layout.preferredWidth: Layout.preferredHeight
                    iconName: "link"
                    symbolSize: list.narrow ? 16 : 18
                    tip: list.texts.tr.t("copyReplayLink")
                    onClicked: list.replayLinkRequested(item.map.uuid)
                }
            }
            Rectangle {
                visible: !item.hasRecord && !list.remote
                Layout.fillWidth: true
                implicitHeight: noRecord.implicitHeight + 8
                radius: 8
                color: Theme.inset
                border.color: Theme.cardBorder
                Label {
                    id: noRecord
                    anchors.centerIn: parent
                    text: list.texts.tr.t("noGameRecords")
                    font.italic: true
                    font.pixelSize: 12
                    color: Theme.textHint
                }
            }
            Rectangle {
                visible: item.hasRecord || list.remote
                Layout.fillWidth: true
                implicitHeight: details.implicitHeight + (list.narrow ? 8 : 12)
                radius: 8
                color: Theme.inset
                border.color: Theme.cardBorder
                ColumnLayout {
                    id: details
                    anchors.fill: parent
                    anchors.margins: list.narrow ? 4 : 6
                    spacing: 2
                    readonly property int size: list.narrow ? 10 : 12
                    RowLayout {
                        spacing: 8
                        Label { text: list.texts.tr.fill("gameDurationParam", {seconds: item.map.durationText || "-"}); color: Theme.textHint; font.pixelSize: details.size }
                        Label { text: list.texts.tr.fill("actionsCountParam", {count: item.map.actionsText || "-"}); color: Theme.textHint; font.pixelSize: details.size }
                        Label {
                            text: list.texts.tr.fill("miningMethodParam", {method: item.map.methodKey ? list.texts.tr.t(item.map.methodKey) : "-"})
                            color: Theme.textHint; font.pixelSize: details.size
                        }
                        Mark { objectName: "blindMark"; visible: item.map.blind === true; shape: "thumb_up"; color: Theme.red; size: details.size + 2 }
                    }
                    Label {
                        objectName: "recordStatistics"
                        visible: !!item.map.statistics
                        Layout.fillWidth: true
                        text: item.map.statistics ? list.statisticsTexts(item.map.statistics).join("   ") : ""
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary; font.pixelSize: details.size
                    }
                    Label {
                        objectName: "startText"
                        text: list.texts.tr.fill("startTimeParam", {time: item.map.startText || "-"})
                        color: Theme.textHint; font.pixelSize: details.size
                    }
                    Label {
                        objectName: "endText"
                        text: list.texts.tr.fill("endTimeParam", {time: item.map.endText || "-"})
                        color: Theme.textHint; font.pixelSize: details.size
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
                id: countBadge
                radius: 12
                color: Theme.chip(list.remote ? Theme.red : Theme.green)
                implicitWidth: header.implicitWidth + 16
                implicitHeight: header.implicitHeight + 6
                width: implicitWidth
                height: implicitHeight
                Label {
                    id: header
                    objectName: "levelCountText"
                    anchors.centerIn: parent
                    text: list.texts.tr.fill("levelCount", {count: list.model.count})
                    color: Theme.readable(list.remote ? Theme.red : Theme.greenDark, countBadge.color)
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
                color: Theme.inset
                width: Math.min(totalsLabel.implicitWidth + 16, list.width - 2 * list.innerMargin)
                height: totalsLabel.height + 6
                Label {
                    id: totalsLabel
                    x: 8
                    y: 3
                    width: parent.width - 16
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: list.narrow ? 11 : 13
                    text: list.totals.threeBvText === undefined ? "Σ …"
                          : "Σ " + [list.texts.tr.fill("wonLevelsParam", {count: list.totals.wonLevels})]
                                   .concat(list.statisticsTexts(list.totals)).join(" · ")
                }
            }
        }
        ListView {
            id: view
            FocusInView { listView: view }
            objectName: "levelView"
            visible: list.model.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: list.narrow ? 4 : 8
            model: list.model
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            // The keyboard: Tab reaches the levels, Up and Down move between them, Space or Enter
            // acts on one: it shows or hides the level's branch maps, or, on a level without
            // them, copies its replay link where the level offers one.
            function focusRow(i) {
                if (i < 0 || i >= count) return
                positionViewAtIndex(i, ListView.Contain)
                const item = itemAtIndex(i)
                if (item) item.forceActiveFocus(Qt.TabFocusReason)
            }
            delegate: Item {
                id: level
                required property int index
                required property var first
                required property var branches
                required property int branchCount
                property bool expanded: false
                objectName: "levelItem"
                width: view.width
                height: levelColumn.implicitHeight
                activeFocusOnTab: true
                ListView.onReused: expanded = false
                function act() {
                    if (branchCount > 0) expanded = !expanded
                    else if (firstRecord.linkOffered) list.replayLinkRequested(firstRecord.map.uuid)
                }
                Keys.onReturnPressed: act()
                Keys.onEnterPressed: act()
                Keys.onSpacePressed: act()
                Keys.onUpPressed: view.focusRow(index - 1)
                Keys.onDownPressed: view.focusRow(index + 1)
                FocusRing { target: level }
                Column {
                    id: levelColumn
                    width: parent.width
                    spacing: 4
                    RecordItem { id: firstRecord; width: parent.width; map: level.first || ({}) }
                    Row {
                        visible: level.branchCount > 0
                        anchors.right: parent.right
                        spacing: 4
                        Label {
                            objectName: "branchCountText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: list.texts.tr.fill("getBranchMapCount", {count: level.branchCount})
                            color: Theme.textHint
                            font.pixelSize: 12
                        }
                        IconButton {
                            objectName: "expandButton"
                            iconName: level.expanded ? "expand_less" : "expand_more"
                            tip: list.texts.tr.t(level.expanded ? "collapse" : "expand")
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
        }
        Label {
            objectName: "noLevelRecords"
            visible: list.model.count === 0
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            text: list.texts.tr.t("noLevelRecords")
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textHint
            font.pixelSize: 14
        }
    }
}
