import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The leaderboard: how many battlefronts are ranked, the device's nickname (a button that opens
// the nickname dialog, once registered), then a progress indicator while a page loads, the
// failure with a retry, the rows with a load-more entry while pages remain, or the empty text.
// A row continues the player's copy, downloads the player's own battlefront, or replays it.
Rectangle {
    id: panel
    required property BrowserState browser
    required property UiTexts texts
    property bool compact: false
    property bool narrow: false
    signal selected(string uuid)
    signal continueRequested(string uuid)
    signal confirmRequested(string title, string content, string confirmText, var action)
    signal nicknameRequested()
    readonly property int innerMargin: narrow ? 6 : 16
    function focusRow(i) {
        if (i < 0 || i >= view.count) return
        view.positionViewAtIndex(i, ListView.Contain)
        const item = view.itemAtIndex(i)
        if (item) item.forceActiveFocus(Qt.TabFocusReason)
    }

    function replayRow(row) {
        if (browser.hasLocalCopy(row.uuid)) { browser.replay(row.uuid); return }
        confirmRequested(texts.tr.t("replayBattlefront"), texts.tr.fill("getReplayBattlefrontConfirm", {name: row.name}),
                         texts.tr.t("replay"),
                         function() { panel.browser.replay(row.uuid) })
    }
    function downloadRow(row) {
        confirmRequested(texts.tr.t("downloadBattlefront"), texts.tr.fill("getDownloadBattlefrontConfirm", {name: row.name}),
                         texts.tr.t("download"),
                         function() { panel.browser.download(row.uuid) })
    }

    // A row's tool tip, while hovered; the server's texts in it stay plain.
    component RowToolTip: PlainToolTip {
        property bool shown: false
        visible: shown && text.length > 0
        delay: 500
    }

    color: Theme.card
    radius: 8
    border.color: Theme.cardBorder

    ColumnLayout {
        id: panelColumn
        anchors.fill: parent
        anchors.margins: panel.innerMargin
        spacing: 8
        RowLayout {
            id: headerRow
            Layout.fillWidth: true
            Label {
                objectName: "levelTopCountText"
                Layout.fillWidth: true
                text: panel.texts.tr.fill(panel.narrow && panel.compact ? "levelTopCountShort" : "levelTopCount",
                                          {count: panel.browser.remoteTotal})
                color: Theme.text
                font.bold: true
                elide: Text.ElideRight
            }
            // The nickname button's place: the button itself comes after the rows in the Tab
            // order (it is declared after them) and is drawn here.
            Item {
                id: nicknamePlace
                visible: nicknameButton.visible
                implicitWidth: nicknameButton.implicitWidth
                implicitHeight: nicknameButton.implicitHeight
            }
        }
        BusyIndicator {
            objectName: "leaderboardLoading"
            visible: panel.browser.isLoadingRemote
            running: visible
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
        }
        ColumnLayout {
            objectName: "leaderboardError"
            visible: !panel.browser.isLoadingRemote && panel.browser.remoteError.length > 0
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
            Mark { shape: "warning"; color: Theme.red; size: 32; Layout.alignment: Qt.AlignHCenter }
            Label { text: panel.texts.tr.t("error"); color: Theme.text; Layout.alignment: Qt.AlignHCenter }
            Label {
                objectName: "leaderboardErrorText"
                text: panel.texts.tr.failureReason(panel.browser.remoteError)
                textFormat: Text.PlainText
                color: Theme.textHint
                font.pixelSize: 12
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.maximumWidth: panel.width - 2 * panel.innerMargin
                Layout.alignment: Qt.AlignHCenter
            }
            ActionButton {
                objectName: "leaderboardRetry"
                text: panel.texts.tr.t("retry")
                Layout.alignment: Qt.AlignHCenter
                onClicked: panel.browser.retryRemote()
            }
        }
        ListView {
            id: view
            FocusInView { listView: view }
            objectName: "leaderboardView"
            visible: !panel.browser.isLoadingRemote && panel.browser.remoteError.length === 0 && count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: panel.browser.remoteModel
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            footer: ActionButton {
                objectName: "loadMoreButton"
                visible: panel.browser.hasMorePages
                height: visible ? implicitHeight : 0
                width: view.width
                text: panel.texts.tr.t("loadMore")
                onClicked: panel.browser.loadMore()
            }
            delegate: Rectangle {
                id: row
                required property int index
                required property string uuid
                required property string name
                required property string description
                required property int rank
                required property string rankColor
                required property int shownLevel
                required property string nickname
                required property string nicknameShort
                required property bool isMe
                required property bool hasLocal
                required property bool isParticipated
                required property string localUuid
                required property string miningMark
                required property string createdText
                required property string updatedText
                required property bool selected
                objectName: "leaderboardRow"
                width: view.width
                // The keyboard: Tab reaches the rows, Up and Down move between them, Enter or
                // Space selects one.
                activeFocusOnTab: true
                Keys.onReturnPressed: panel.selected(row.uuid)
                Keys.onEnterPressed: panel.selected(row.uuid)
                Keys.onSpacePressed: panel.selected(row.uuid)
                Keys.onUpPressed: panel.focusRow(index - 1)
                Keys.onDownPressed: panel.focusRow(index + 1)
                FocusRing { target: row }
                height: rowColumn.implicitHeight + 12
                radius: 6
                border.color: Theme.cardBorder
                color: !selected ? Theme.row : (isParticipated ? Theme.participatedRow : Theme.selectedRow)
                MouseArea { anchors.fill: parent; onClicked: panel.selected(row.uuid) }
                ColumnLayout {
                    id: rowColumn
                    anchors.fill: parent
                    anchors.margins: 6
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Rectangle {
                            objectName: "rankBadge"
                            Layout.preferredWidth: panel.narrow ? 18 : 24
                            Layout.preferredHeight: panel.narrow ? 18 : 24
                            radius: 4
                            color: row.rankColor
                            Label { anchors.centerIn: parent; text: row.rank; color: Theme.onColour(row.rankColor); font.bold: true; font.pixelSize: panel.narrow ? 10 : 12 }
                        }
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: rowName.implicitHeight
                            Label {
                                id: rowName
                                objectName: "rowName"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, parent.width - rowMark.width - 4)
                                text: row.name
                                textFormat: Text.PlainText
                                font.bold: true
                                color: Theme.readable(row.rankColor, row.color)
                                elide: Text.ElideRight
                            }
                            Mark {
                                id: rowMark
                                anchors.verticalCenter: parent.verticalCenter
                                x: rowName.width + 4
                                visible: row.miningMark.length > 0
                                shape: "thumb_up"
                                size: 14
                                color: row.miningMark === "red" ? Theme.red : Theme.grey
                            }
                        }
                        IconButton {
                            objectName: "rowContinue"
                            visible: row.isParticipated
                            iconName: "rocket"
                            tint: Theme.blue
                            symbolSize: 20
                            tip: panel.texts.tr.t("continueGame")
                            onClicked: panel.continueRequested(row.localUuid)
                        }
                        IconButton {
                            objectName: "rowDownload"
                            visible: !row.isParticipated && row.isMe
                            iconName: "download"
                            tint: Theme.green
                            symbolSize: 20
                            Accessible.name: panel.texts.tr.t("downloadBattlefront")
                            RowToolTip { shown: parent.hovered; text: panel.texts.tr.fill("downloadBattlefrontTooltip", {name: row.name}) }
                            onClicked: panel.downloadRow(row)
                        }
                        IconButton {
                            objectName: "rowReplay"
                            iconName: row.hasLocal ? "play" : "play_outline"
                            tint: Theme.blueLight
                            symbolSize: 20
                            Accessible.name: panel.texts.tr.t("replay")
                            RowToolTip { shown: parent.hovered; text: panel.texts.tr.fill("replayBattlefrontTooltip", {name: row.name}) }
                            onClicked: panel.replayRow(row)
                        }
                    }
                    RowLayout {
                        spacing: 6
                        Rectangle {
                            id: levelChipBox
                            radius: 12
                            color: Theme.chip(Theme.blue)
                            implicitWidth: levelChip.implicitWidth + 12
                            implicitHeight: levelChip.implicitHeight + 4
                            Label { id: levelChip; anchors.centerIn: parent; text: panel.texts.tr.fill("levelFormat", {level: row.shownLevel}); color: Theme.readable(Theme.blueDark, levelChipBox.color); font.pixelSize: 12 }
                        }
                        Mark { visible: row.nickname.length > 0; shape: "person"; size: 14; color: Theme.textHint }
                        Label {
                            objectName: "rowNickname"
                            visible: row.nickname.length > 0
                            text: row.nicknameShort
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.textSecondary
                            HoverHandler { id: nickHover }
                            RowToolTip { shown: nickHover.hovered; text: panel.texts.tr.t("creater") + ":" + row.nickname }
                        }
                    }
                    Label {
                        visible: row.description.length > 0
                        Layout.fillWidth: true
                        text: row.description
                        textFormat: Text.PlainText
                        font.italic: true
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                    }
                    // The two dates side by side where they fit, else one under the other.
                    Flow {
                        id: rowDates
                        Layout.fillWidth: true
                        spacing: 12
                        Label {
                            width: Math.min(implicitWidth, rowDates.width)
                            text: panel.texts.tr.t("created") + ": " + row.createdText
                            font.pixelSize: 11
                            color: Theme.textHint
                            wrapMode: Text.Wrap
                        }
                        Label {
                            width: Math.min(implicitWidth, rowDates.width)
                            text: panel.texts.tr.t("updated") + ": " + row.updatedText
                            font.pixelSize: 11
                            color: Theme.textHint
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
        Label {
            objectName: "noLevelTopData"
            visible: !panel.browser.isLoadingRemote && panel.browser.remoteError.length === 0 && view.count === 0
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            text: panel.texts.tr.t("noLevelTopData")
            color: Theme.textHint
        }
    }
    ToolButton {
        id: nicknameButton
        // Over its place in the header row.
        x: panelColumn.x + headerRow.x + nicknamePlace.x
        y: panelColumn.y + headerRow.y + nicknamePlace.y
        width: nicknamePlace.width
        height: nicknamePlace.height
        objectName: "nicknameButton"
        visible: panel.browser.isDeviceRegistered
        text: panel.browser.deviceNicknameShort
        font.capitalization: Font.MixedCase
        focusPolicy: Qt.StrongFocus
        contentItem: Row {
            spacing: 4
            Mark { shape: "person"; color: Theme.mark; size: 18; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "nicknameText"
                text: nicknameButton.text
                textFormat: Text.PlainText
                font: nicknameButton.font
                color: Theme.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        FocusRing { target: nicknameButton }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        ToolTip.visible: hovered
        ToolTip.text: panel.texts.tr.t("nicknameDesc")
        onClicked: panel.nicknameRequested()
    }
}
