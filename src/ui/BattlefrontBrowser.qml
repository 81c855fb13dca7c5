import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The battlefront browser under the home page's buttons: the local list, the leaderboard and the
// selected battlefront's detail. Portrait: one view at a time (0 the lists, 1 a local detail,
// 2 a remote detail) with Back; landscape: side-by-side columns, the detail column between
// the two lists on selection. While the list state loads the local side, only a progress
// indicator. Every change goes through `browser`; `home` opens the game page. Each view, the
// leaderboard and the dialogs are made the first time they show and kept from then on, so that
// the home page builds only what its first screen shows.
Item {
    id: root
    Material.theme: Theme.materialTheme
    required property BrowserState browser
    // The home page's controller, or any object with continueBattle(battlefront) and
    // replayBattlefront(battlefront): the browser asks nothing else of it.
    required property var home
    required property UiTexts texts
    property bool portrait: true
    property bool narrow: false
    // Portrait navigation: 0 lists, 1 local detail, 2 remote detail.
    property int navigation: 0
    readonly property int spacing: narrow ? 4 : 16
    // The leaderboard shows once the device is registered, and also when registering failed:
    // then it says so and its retry registers again.
    readonly property bool leaderboardShown: browser.isDeviceRegistered || browser.remoteError.length > 0

    // A new portrait view starts at the lists.
    onPortraitChanged: navigation = 0

    function continueBattlefront(uuid) { home.continueBattle(uuid); browser.refreshLocal() }
    function replayBattlefront(uuid) { home.replayBattlefront(uuid); browser.refreshLocal() }
    function selectLocal(uuid) {
        browser.selectLocal(uuid)
        if (portrait) navigation = 1
    }
    function selectRemote(uuid) {
        browser.selectRemote(uuid, !portrait)
        if (portrait) navigation = 2
    }
    function goBack() {
        if (navigation !== 1 && navigation !== 2) return
        navigation = 0
        browser.clearSelection()
    }
    // The level list's "Copy replay link": the answer in the message bar, the sync offered
    // while the game waits for its upload.
    function copyReplayLink(mapUuid) {
        const answer = browser.copyReplayLink(mapUuid)
        if (!answer.outcome) return
        const colours = {copied: "green", notSynced: "orange", neverShared: ""}
        messageBar.show(texts.tr.t(answer.textKey), colours[answer.outcome],
                        answer.outcome === "notSynced" ? texts.tr.t("syncNow") : "")
    }
    // The dialogs, made on first use.
    function confirmationDialog() { confirmationLoader.active = true; return confirmationLoader.item }
    function nicknameDialog() { nicknameLoader.active = true; return nicknameLoader.item }
    function ask(title, content, confirmText, colour, cancelText, action) {
        confirmationDialog().ask(title, content, confirmText, colour, cancelText, action)
    }
    function confirmRemove(uuid) {
        const quit = browser.isQuit(uuid)
        const name = browser.selectedLocal.name || ""
        ask(texts.tr.t(quit ? "quitBattlefrontTitle" : "deleteBattlefrontTitle"),
                         texts.tr.fill(quit ? "quitBattlefrontContent" : "deleteBattlefrontContent", {name: name}),
                         texts.tr.t(quit ? "quitBattlefront" : "delete"), Theme.red, texts.tr.t("cancel"),
                         function() { root.browser.removeLocal(uuid) })
    }

    Connections {
        target: root.browser
        function onRemoved(uuid, quit, ok) {
            if (ok && root.portrait && root.navigation === 1) {
                root.navigation = 0
                root.browser.clearSelection()
            }
        }
        function onNotice(key, name, error, colour) {
            // A failure's own text never reaches the screen: the player reads its reason.
            const reason = root.texts.failureReason(error)
            const text = key.length > 0 ? root.texts.tr.fill(key, {name: name, error: reason}) : reason
            messageBar.show(text, colour)
        }
        function onReplayReady(uuid) { if (root.visible) root.replayBattlefront(uuid) }
    }

    // A part made the first time it shows (its own visibility and its parents'), then kept.
    component ShownPart: Loader {
        active: false
        onVisibleChanged: if (visible) active = true
        Component.onCompleted: if (visible) active = true
    }

    BusyIndicator {
        objectName: "browserLoading"
        anchors.centerIn: parent
        running: root.browser.isLoadingLocal
        visible: running
    }

    // Portrait.
    ShownPart {
        objectName: "portraitBrowser"
        anchors.fill: parent
        visible: root.portrait && !root.browser.isLoadingLocal
        sourceComponent: Item {
            // The leaderboard above the local list; in the Tab order after it (the local list
            // is declared first and placed under the leaderboard).
            Item {
                objectName: "portraitLists"
                anchors.fill: parent
                visible: root.navigation === 0
                LocalBattlefrontList {
                    objectName: "portraitLocalList"
                    browser: root.browser
                    texts: root.texts
                    narrow: root.narrow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.top: portraitLeaderboard.visible ? portraitLeaderboard.bottom : parent.top
                    anchors.topMargin: portraitLeaderboard.visible ? root.spacing : 0
                    onSelected: uuid => root.selectLocal(uuid)
                    onContinueRequested: uuid => root.continueBattlefront(uuid)
                    onReplayRequested: uuid => root.replayBattlefront(uuid)
                }
                ShownPart {
                    id: portraitLeaderboard
                    objectName: "portraitLeaderboard"
                    visible: root.leaderboardShown
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: parent.height * 0.4
                    sourceComponent: LeaderboardPanel {
                        browser: root.browser
                        texts: root.texts
                        narrow: root.narrow
                        compact: false
                        onSelected: uuid => root.selectRemote(uuid)
                        onContinueRequested: uuid => root.continueBattlefront(uuid)
                        onConfirmRequested: (title, content, confirmText, action) => root.ask(title, content, confirmText, Theme.confirm, root.texts.tr.t("cancel"), action)
                        onNicknameRequested: root.nicknameDialog().start()
                    }
                }
            }
            // Level 1: the local detail.
            Label {
                objectName: "noBattlefrontSelected"
                anchors.centerIn: parent
                visible: root.navigation === 1 && !root.browser.hasSelectedLocal
                text: root.texts.tr.t("noBattlefrontSelected")
                color: Theme.textHint
            }
            ShownPart {
                objectName: "portraitLocalDetail"
                anchors.fill: parent
                visible: root.navigation === 1 && root.browser.hasSelectedLocal
                sourceComponent: ColumnLayout {
                    spacing: root.spacing
                    LocalBattlefrontCard {
                        browser: root.browser
                        texts: root.texts
                        narrow: root.narrow
                        Layout.fillWidth: true
                        onCloseRequested: root.goBack()
                        onDeleteRequested: uuid => root.confirmRemove(uuid)
                    }
                    LevelList {
                        model: root.browser.levelModel
                        texts: root.texts
                        narrow: root.narrow
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        onReplayLinkRequested: mapUuid => root.copyReplayLink(mapUuid)
                    }
                }
            }
            // Level 2: the remote detail, asked for whenever it is missing and not loading.
            Item {
                objectName: "portraitRemoteDetail"
                anchors.fill: parent
                visible: root.navigation === 2
                readonly property bool wantsDetail: visible && root.browser.hasSelectedRemote
                                                    && !root.browser.hasRemoteDetail && !root.browser.isLoadingRemoteDetail
                property bool failedOnce: false
                onWantsDetailChanged: {
                    // After a failure the player asks again with the retry button.
                    if (wantsDetail && !failedOnce) Qt.callLater(remoteDetailView.detailLoader)
                }
                onVisibleChanged: failedOnce = false
                id: remoteDetailView
                function detailLoader() {
                    if (remoteDetailView.wantsDetail && !remoteDetailView.failedOnce)
                        root.browser.loadRemoteDetail(root.browser.selectedRemote.uuid)
                }
                Connections {
                    target: root.browser
                    function onChanged() {
                        const d = root.browser
                        if (root.navigation === 2 && !d.isLoadingRemoteDetail && !d.hasRemoteDetail && d.remoteError.length > 0)
                            remoteDetailView.failedOnce = true
                    }
                }
                Label {
                    objectName: "noRemoteBattlefrontSelected"
                    anchors.centerIn: parent
                    visible: !root.browser.hasSelectedRemote
                    text: root.texts.tr.t("noRemoteBattlefrontSelected")
                    color: Theme.textHint
                }
                BusyIndicator {
                    objectName: "remoteDetailLoading"
                    anchors.centerIn: parent
                    running: root.browser.hasSelectedRemote && root.browser.isLoadingRemoteDetail
                    visible: running
                }
                ShownPart {
                    anchors.fill: parent
                    visible: root.browser.hasSelectedRemote && root.browser.hasRemoteDetail && !root.browser.isLoadingRemoteDetail
                    sourceComponent: ColumnLayout {
                        spacing: root.spacing
                        RemoteBattlefrontCard {
                            browser: root.browser
                            texts: root.texts
                            narrow: root.narrow
                            Layout.fillWidth: true
                            onCloseRequested: root.goBack()
                        }
                        LevelList {
                            model: root.browser.remoteLevelModel
                            texts: root.texts
                            narrow: root.narrow
                            remote: true
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                        }
                    }
                }
                ColumnLayout {
                    objectName: "remoteDetailFailed"
                    anchors.centerIn: parent
                    visible: root.browser.hasSelectedRemote && !root.browser.hasRemoteDetail
                             && !root.browser.isLoadingRemoteDetail && remoteDetailView.failedOnce
                    spacing: root.spacing
                    Mark { shape: "warning"; color: Theme.orangeLight; size: 64; Layout.alignment: Qt.AlignHCenter }
                    Label {
                        text: root.texts.tr.t("failedToLoadRemoteDetail")
                        color: Theme.textHint
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        Layout.alignment: Qt.AlignHCenter
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        ActionButton {
                            objectName: "remoteDetailRetry"
                            text: root.texts.tr.t("retry")
                            onClicked: root.browser.loadRemoteDetail(root.browser.selectedRemote.uuid)
                        }
                        ActionButton {
                            objectName: "remoteDetailBack"
                            text: root.texts.tr.t("returnButton")
                            onClicked: root.goBack()
                        }
                    }
                }
            }
            Label {
                objectName: "unknownNavigationLevel"
                anchors.centerIn: parent
                visible: root.navigation < 0 || root.navigation > 2
                text: root.texts.tr.t("unknownNavigationLevel")
                color: Theme.text
            }
        }
    }

    // Landscape: columns with relative widths 3 (lists) and 4 (detail).
    ShownPart {
        objectName: "landscapeBrowser"
        anchors.fill: parent
        visible: !root.portrait && !root.browser.isLoadingLocal
        sourceComponent: RowLayout {
            id: columns
            spacing: root.spacing
            readonly property bool localSelected: root.browser.hasSelectedLocal
            readonly property bool registered: root.leaderboardShown
            readonly property bool remoteSelected: registered && !localSelected && root.browser.hasSelectedRemote
            readonly property real unit: {
                const parts = 3 + (localSelected ? 4 : 0) + (registered ? 3 : 0) + (remoteSelected ? 4 : 0)
                const gaps = (localSelected ? 1 : 0) + (registered ? 1 : 0) + (remoteSelected ? 1 : 0)
                return Math.max(0, (width - gaps * spacing) / parts)
            }
            LocalBattlefrontList {
                objectName: "landscapeLocalList"
                browser: root.browser
                texts: root.texts
                narrow: root.narrow
                Layout.fillHeight: true
                Layout.preferredWidth: columns.unit * 3
                onSelected: uuid => root.selectLocal(uuid)
                onContinueRequested: uuid => root.continueBattlefront(uuid)
                onReplayRequested: uuid => root.replayBattlefront(uuid)
            }
            ShownPart {
                objectName: "landscapeLocalDetail"
                visible: columns.localSelected
                Layout.fillHeight: true
                Layout.preferredWidth: columns.unit * 4
                sourceComponent: ColumnLayout {
                    spacing: root.spacing
                    LocalBattlefrontCard {
                        browser: root.browser
                        texts: root.texts
                        narrow: root.narrow
                        Layout.fillWidth: true
                        onCloseRequested: root.browser.clearLocalSelection()
                        onDeleteRequested: uuid => root.confirmRemove(uuid)
                    }
                    LevelList {
                        model: root.browser.levelModel
                        texts: root.texts
                        narrow: root.narrow
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        onReplayLinkRequested: mapUuid => root.copyReplayLink(mapUuid)
                    }
                }
            }
            ShownPart {
                objectName: "landscapeLeaderboard"
                visible: columns.registered
                Layout.fillHeight: true
                Layout.preferredWidth: columns.unit * 3
                sourceComponent: LeaderboardPanel {
                    browser: root.browser
                    texts: root.texts
                    narrow: root.narrow
                    compact: true
                    onSelected: uuid => root.selectRemote(uuid)
                    onContinueRequested: uuid => root.continueBattlefront(uuid)
                    onConfirmRequested: (title, content, confirmText, action) => root.ask(title, content, confirmText, Theme.confirm, root.texts.tr.t("cancel"), action)
                    onNicknameRequested: root.nicknameDialog().start()
                }
            }
            ShownPart {
                objectName: "landscapeRemoteDetail"
                visible: columns.remoteSelected
                Layout.fillHeight: true
                Layout.preferredWidth: columns.unit * 4
                sourceComponent: Item {
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: parent.visible && root.browser.isLoadingRemoteDetail
                        visible: running
                    }
                    ColumnLayout {
                        anchors.centerIn: parent
                        visible: !root.browser.isLoadingRemoteDetail && !root.browser.hasRemoteDetail
                        spacing: root.spacing * 0.75
                        Mark { shape: "cloud"; color: Theme.handle; size: 48; Layout.alignment: Qt.AlignHCenter }
                        Label { text: root.texts.tr.t("loadingRemoteDetail"); color: Theme.textHint; font.pixelSize: 14; Layout.alignment: Qt.AlignHCenter }
                        ActionButton {
                            objectName: "landscapeDetailRetry"
                            visible: root.browser.remoteError.length > 0
                            text: root.texts.tr.t("retry")
                            Layout.alignment: Qt.AlignHCenter
                            onClicked: root.browser.loadRemoteDetail(root.browser.selectedRemote.uuid)
                        }
                    }
                    ColumnLayout {
                        anchors.fill: parent
                        visible: !root.browser.isLoadingRemoteDetail && root.browser.hasRemoteDetail
                        spacing: root.spacing
                        RemoteBattlefrontCard {
                            browser: root.browser
                            texts: root.texts
                            narrow: root.narrow
                            Layout.fillWidth: true
                            onCloseRequested: root.browser.clearSelection()
                        }
                        LevelList {
                            model: root.browser.remoteLevelModel
                            texts: root.texts
                            narrow: root.narrow
                            remote: true
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: confirmationLoader
        // The dialog's size follows its parent's, as when it was the browser's own.
        anchors.fill: parent
        active: false
        sourceComponent: ConfirmationDialog { objectName: "confirmationDialog"; texts: root.texts }
    }
    Loader {
        id: nicknameLoader
        anchors.fill: parent
        active: false
        sourceComponent: NicknameDialog { texts: root.texts; browser: root.browser }
    }
    // Messages may name the server's battlefronts: MessageBar shows plain text.
    MessageBar {
        id: messageBar
        objectName: "browserMessageBar"
        onActed: root.browser.syncNow()
        duration: 3000
    }
}
