import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The first screen: app bar with the start buttons (in landscape) and the settings menu, the
// start buttons above the battlefront area (in portrait), and the update dialog.
Page {
    id: page
    required property HomeController home
    required property UiTexts texts
    property bool portrait: true
    property bool narrow: false
    signal openSettings()

    readonly property bool hasContinue: home.hasContinueGame
    readonly property int buttonFont: narrow ? 14 : 18
    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }

    LayoutMirroring.enabled: texts.rightToLeft
    LayoutMirroring.childrenInherit: true

    // The local list loads, the device registers and the update check is timed from the
    // page's first frame (a progress indicator until the list is there).
    Component.onCompleted: home.startAfterFirstFrame(page)
    Component.onDestruction: home.detach()

    // Back from the game page: the local list is loaded again, once.
    property bool wasActive: true
    StackView.onActivated: {
        if (!wasActive) home.refreshLocal()
        wasActive = true
    }
    StackView.onDeactivated: wasActive = false

    Connections {
        target: page.home
        function onMessage(text) { messageBar.show(text) }
        function onUpdateAvailable(model) {
            updateDialogLoader.active = true
            updateDialogLoader.item.showFor(model)
        }
    }

    component NewBattleButton: Button {
        objectName: "newBattleButton"
        text: page.t("newBattle")
        font.pixelSize: page.buttonFont
        // The primary action while nothing can be continued.
        readonly property bool primary: !page.hasContinue
        highlighted: primary
        Material.accent: "#1976D2"
        // A plain card: the style's raised background needs shader effects, which software
        // rendering lacks (the button would draw no background at all).
        background: Rectangle {
            implicitWidth: 64
            implicitHeight: 36
            radius: 4
            color: parent.primary ? (parent.down ? "#1565C0" : "#1976D2")
                                  : (page.Material.theme === Material.Dark ? (parent.down ? "#3A3A3A" : "#2C2C2C")
                                                                           : (parent.down ? "#D6D6D6" : "#FFFFFF"))
            border.color: parent.primary ? "transparent" : "#1F000000"
        }
        onClicked: page.home.handleNewBattle()
    }
    component ContinueButton: Button {
        objectName: "continueButton"
        text: page.t("continueChallenge")
        font.pixelSize: page.buttonFont
        highlighted: true
        Material.accent: "#1976D2"
        background: Rectangle {
            implicitWidth: 64
            implicitHeight: 36
            radius: 4
            color: parent.down ? "#1565C0" : "#1976D2"
        }
        onClicked: page.home.handleContinueBattle()
    }

    header: ToolBar {
        objectName: "homeAppBar"
        height: page.narrow ? 48 : 56
        Material.background: page.Material.theme === Material.Dark ? "#1E1E1E" : "#FAFAFA"
        Material.foreground: page.Material.theme === Material.Dark ? "white" : "#212121"
        Label {
            objectName: "homeTitle"
            anchors.centerIn: parent
            text: page.home.initError.length > 0 ? page.t("error") : page.t("appTitle")
            font.pixelSize: page.narrow ? 20 : 22
            font.weight: Font.Medium
        }
        RowLayout {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.rightMargin: 4
            spacing: 0
            visible: page.home.initialized && page.home.initError.length === 0
            NewBattleButton { visible: !page.portrait; objectName: "newBattleButtonBar" }
            Item { implicitWidth: 8; visible: !page.portrait && page.hasContinue }
            ContinueButton { visible: !page.portrait && page.hasContinue; objectName: "continueButtonBar" }
            Item { implicitWidth: 16; visible: !page.portrait }
            ToolButton {
                id: menuButton
                objectName: "settingsMenuButton"
                text: "⌄"
                font.pixelSize: page.narrow ? 24 : 28
                ToolTip.visible: hovered
                ToolTip.text: page.t("settings")
                // Made on first use: the page's first frame does not wait for it.
                onClicked: { menuLoader.active = true; menuLoader.item.open() }
                Loader { id: menuLoader; active: false; sourceComponent: menuComponent }
            }
            Component {
                id: menuComponent
                Menu {
                    id: menu
                    objectName: "homeMenu"
                    y: 40
                    readonly property int entryHeight: page.narrow ? 40 : 48
                    MenuItem {
                        objectName: "menuNewbie"
                        height: menu.entryHeight
                        text: "🚀  " + page.t("newbie")
                        onTriggered: { menu.close(); page.home.handleNewbie() }
                    }
                    MenuSeparator { objectName: "menuDivider"; height: 16 }
                    MenuItem {
                        objectName: "menuGameIntro"
                        height: menu.entryHeight
                        text: "📖  " + page.t("gameIntro")
                        onTriggered: { menu.close(); page.home.navigateToGameIntro() }
                    }
                    MenuItem {
                        objectName: "menuSettings"
                        height: menu.entryHeight
                        text: "⚙  " + page.t("settings")
                        onTriggered: { menu.close(); page.openSettings() }
                    }
                }
            }
        }
    }

    background: Rectangle { color: page.Material.theme === Material.Dark ? "#121212" : "#FAFAFA" }

    BusyIndicator {
        objectName: "homeLoading"
        anchors.centerIn: parent
        running: !page.home.initialized
        visible: running
    }

    Label {
        objectName: "homeError"
        visible: page.home.initialized && page.home.initError.length > 0
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: page.t("initializationFailed") + ": " + page.home.initError
    }

    ColumnLayout {
        objectName: "homeBody"
        visible: page.home.initialized && page.home.initError.length === 0
        anchors.fill: parent
        anchors.leftMargin: page.narrow ? 8 : 16
        anchors.rightMargin: page.narrow ? 8 : 16
        anchors.topMargin: page.narrow ? 4 : 16
        anchors.bottomMargin: page.narrow ? 4 : 16
        spacing: page.narrow ? 8 : 16
        RowLayout {
            visible: page.portrait
            Layout.alignment: Qt.AlignHCenter
            spacing: page.narrow ? 8 : 16
            NewBattleButton {}
            ContinueButton { visible: page.hasContinue }
        }
        // The battlefront browser takes this area.
        Item {
            objectName: "browserArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Loader {
                objectName: "browserLoader"
                anchors.fill: parent
                active: typeof appBrowser !== "undefined" && appBrowser !== null
                sourceComponent: BattlefrontBrowser {
                    objectName: "battlefrontBrowser"
                    browser: appBrowser
                    home: page.home
                    texts: page.texts
                    portrait: page.portrait
                    narrow: page.narrow
                }
            }
        }
    }

    MessageBar { id: messageBar; objectName: "homeMessageBar"; duration: 2000 }

    // Made when an update is offered.
    Loader {
        id: updateDialogLoader
        anchors.fill: parent
        active: false
        sourceComponent: UpdateDialog {
            objectName: "updateDialog"
            home: page.home
            texts: page.texts
            anchors.centerIn: parent
        }
    }
}
