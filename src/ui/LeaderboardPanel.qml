import QtQuick
import QtQuick.Controls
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
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }
    function fill(key, name, value) { return t(key).replace("{" + name + "}", value) }

    function replayRow(row) {
        if (browser.hasLocalCopy(row.uuid)) { browser.replay(row.uuid); return }
        confirmRequested(t("replayBattlefront"), fill("getReplayBattlefrontConfirm", "name", row.name), t("replay"),
                         function() { panel.browser.replay(row.uuid) })
    }
    function downloadRow(row) {
        confirmRequested(t("downloadBattlefront"), fill("getDownloadBattlefrontConfirm", "name", row.name), t("download"),
                         function() { panel.browser.download(row.uuid) })
    }

    // A tool tip whose text may hold the server's texts: never read as markup.
    component PlainToolTip: ToolTip {
        id: tip
        property bool shown: false
        visible: shown && text.length > 0
        delay: 500
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            color: "white"
            wrapMode: Text.Wrap
        }
    }

    color: "white"
    radius: 8
    border.color: "#E0E0E0"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: panel.innerMargin
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "levelTopCountText"
                Layout.fillWidth: true
                text: "📈 " + panel.fill(panel.narrow && panel.compact ? "levelTopCountShort" : "levelTopCount", "count",
                                        panel.browser.remoteTotal)
                font.bold: true
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "nicknameButton"
                visible: panel.browser.isDeviceRegistered
                text: "👤 " + panel.browser.deviceNicknameShort
                font.capitalization: Font.MixedCase
                contentItem: Text {
                    text: parent.text
                    textFormat: Text.PlainText
                    font: parent.font
                    color: "#424242"
                    verticalAlignment: Text.AlignVCenter
                }
                ToolTip.visible: hovered
                ToolTip.text: panel.t("nicknameDesc")
                onClicked: panel.nicknameRequested()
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
            Label { text: "⚠"; color: "#F44336"; font.pixelSize: 32; Layout.alignment: Qt.AlignHCenter }
            Label { text: panel.t("error"); Layout.alignment: Qt.AlignHCenter }
            Label {
                objectName: "leaderboardErrorText"
                text: panel.browser.remoteError
                textFormat: Text.PlainText
                color: "#9E9E9E"
                font.pixelSize: 12
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.maximumWidth: panel.width - 2 * panel.innerMargin
                Layout.alignment: Qt.AlignHCenter
            }
            Button {
                objectName: "leaderboardRetry"
                text: panel.t("retry")
                Layout.alignment: Qt.AlignHCenter
                onClicked: panel.browser.retryRemote()
            }
        }
        ListView {
            id: view
            objectName: "leaderboardView"
            visible: !panel.browser.isLoadingRemote && panel.browser.remoteError.length === 0 && count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: panel.browser.remoteModel
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            footer: Button {
                objectName: "loadMoreButton"
                visible: panel.browser.hasMorePages
                height: visible ? implicitHeight : 0
                width: view.width
                text: "▼ " + panel.t("loadMore")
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
                height: rowColumn.implicitHeight + 12
                radius: 6
                border.color: "#E0E0E0"
                color: !selected ? "#FFFFFF" : (isParticipated ? "#E8F5E9" : "#E3F2FD")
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
                            Label { anchors.centerIn: parent; text: row.rank; color: "white"; font.bold: true; font.pixelSize: panel.narrow ? 10 : 12 }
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
                                color: row.rankColor
                                elide: Text.ElideRight
                            }
                            Label {
                                id: rowMark
                                anchors.verticalCenter: parent.verticalCenter
                                x: rowName.width + 4
                                visible: row.miningMark.length > 0
                                text: "👍"
                                color: row.miningMark === "red" ? "#F44336" : "#9E9E9E"
                            }
                        }
                        ToolButton {
                            objectName: "rowContinue"
                            visible: row.isParticipated
                            text: "🚀"
                            ToolTip.visible: hovered
                            ToolTip.text: panel.t("continueGame")
                            onClicked: panel.continueRequested(row.localUuid)
                        }
                        ToolButton {
                            objectName: "rowDownload"
                            visible: !row.isParticipated && row.isMe
                            text: "⬇"
                            PlainToolTip { shown: parent.hovered; text: panel.fill("downloadBattlefrontTooltip", "name", row.name) }
                            onClicked: panel.downloadRow(row)
                        }
                        ToolButton {
                            objectName: "rowReplay"
                            text: row.hasLocal ? "▶" : "▷"
                            PlainToolTip { shown: parent.hovered; text: panel.fill("replayBattlefrontTooltip", "name", row.name) }
                            onClicked: panel.replayRow(row)
                        }
                    }
                    RowLayout {
                        spacing: 6
                        Rectangle {
                            radius: 12
                            color: "#E3F2FD"
                            implicitWidth: levelChip.implicitWidth + 12
                            implicitHeight: levelChip.implicitHeight + 4
                            Label { id: levelChip; anchors.centerIn: parent; text: panel.fill("levelFormat", "level", row.shownLevel); color: "#1976D2"; font.pixelSize: 12 }
                        }
                        Label {
                            objectName: "rowNickname"
                            visible: row.nickname.length > 0
                            text: "👤 " + row.nicknameShort
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: "#616161"
                            HoverHandler { id: nickHover }
                            PlainToolTip { shown: nickHover.hovered; text: panel.t("creater") + ":" + row.nickname }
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
                        color: "#616161"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: panel.t("created") + ": " + row.createdText + "   " + panel.t("updated") + ": " + row.updatedText
                        font.pixelSize: 11
                        color: "#9E9E9E"
                        elide: Text.ElideRight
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
            text: "🏆\n" + panel.t("noLevelTopData")
            color: "#9E9E9E"
        }
    }
}
