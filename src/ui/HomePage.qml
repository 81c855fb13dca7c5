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

    // A message in the page's bar (plain text; a colour names a state: "red", "green", "orange").
    function showMessage(text, colour) { messageBar.show(text, colour) }

    // Ctrl+N starts a new battle from here too, as on the game page.
    Shortcut {
        sequence: "Ctrl+N"
        enabled: page.StackView.status === StackView.Active && page.home.initialized && page.home.initError.length === 0
        onActivated: page.home.handleNewBattle()
    }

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
        text: page.texts.tr.t("newBattle")
        font.pixelSize: page.buttonFont
        // The primary action while nothing can be continued.
        readonly property bool primary: !page.hasContinue
        Material.foreground: primary ? Theme.textOnPrimary : Theme.text
        // A plain card: the style's raised background needs shader effects, which software
        // rendering lacks (the button would draw no background at all).
        background: Rectangle {
            implicitWidth: 64
            implicitHeight: 36
            radius: 4
            color: parent.primary ? (parent.down ? Theme.primaryDown : Theme.primary)
                                  : (parent.down ? Theme.buttonDown : Theme.button)
            border.color: parent.primary ? Theme.clear : Theme.divider
        }
        FocusRing { target: parent }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: page.home.handleNewBattle()
    }
    component ContinueButton: Button {
        objectName: "continueButton"
        text: page.texts.tr.t("continueChallenge")
        font.pixelSize: page.buttonFont
        readonly property bool primary: true
        Material.foreground: Theme.textOnPrimary
        background: Rectangle {
            implicitWidth: 64
            implicitHeight: 36
            radius: 4
            color: parent.down ? Theme.primaryDown : Theme.primary
        }
        FocusRing { target: parent }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: page.home.handleContinueBattle()
    }

    header: ToolBar {
        objectName: "homeAppBar"
        // Under the content, whose bar buttons are drawn up over it, and over the page's
        // background (-1).
        z: -0.5
        height: page.narrow ? 48 : 56
        Material.background: Theme.appBar
        Material.foreground: Theme.text
        Label {
            objectName: "homeTitle"
            anchors.centerIn: parent
            text: page.home.initError.length > 0 ? page.texts.tr.t("error") : page.texts.tr.t("appTitle")
            font.pixelSize: page.narrow ? 20 : 22
            font.weight: Font.Medium
            color: Theme.text
        }
    }

    background: Rectangle { color: Theme.window }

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
        text: page.texts.tr.t("initializationFailed") + ": " + page.home.initError
        textFormat: Text.PlainText
        color: Theme.text
    }

    // The bar's buttons live in the page's content, drawn up in the bar (above the content's
    // top), so that the keyboard's Tab meets them in the order a player expects: the start
    // buttons first, then the lists under them, and the menu last.
    readonly property bool barShown: page.home.initialized && page.home.initError.length === 0
    // The start buttons in the bar (landscape), made once the list is there.
    Loader {
        objectName: "homeBarActions"
        anchors.right: barMenu.left
        anchors.rightMargin: 16
        y: -page.header.height + (page.header.height - height) / 2
        z: 2
        visible: page.barShown && !page.portrait
        active: false
        onVisibleChanged: if (visible) active = true
        Component.onCompleted: if (visible) active = true
        sourceComponent: RowLayout {
            spacing: 8
            NewBattleButton { objectName: "newBattleButtonBar" }
            ContinueButton { visible: page.hasContinue; objectName: "continueButtonBar" }
        }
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
        // The start buttons above the browser (portrait), made when they first show.
        Loader {
            objectName: "homeButtons"
            visible: page.portrait
            Layout.alignment: Qt.AlignHCenter
            active: false
            onVisibleChanged: if (visible) active = true
            Component.onCompleted: if (visible) active = true
            sourceComponent: RowLayout {
                spacing: page.narrow ? 8 : 16
                NewBattleButton {}
                ContinueButton { visible: page.hasContinue }
            }
        }
        // The battlefront browser takes this area.
        Item {
            objectName: "browserArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Made when the body first shows (once the local list is there): the page's first
            // frame, with only the progress indicator, does not wait for it.
            Loader {
                objectName: "browserLoader"
                anchors.fill: parent
                active: false
                readonly property bool wanted: visible && typeof appBrowser !== "undefined" && appBrowser !== null
                onWantedChanged: if (wanted) active = true
                Component.onCompleted: if (wanted) active = true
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

    // The menu button, at the bar's end edge; last in the Tab order.
    Loader {
        id: barMenu
        objectName: "homeBarMenu"
        anchors.right: parent.right
        anchors.rightMargin: 4
        y: -page.header.height + (page.header.height - height) / 2
        z: 2
        visible: page.barShown
        active: false
        onVisibleChanged: if (visible) active = true
        Component.onCompleted: if (visible) active = true
        sourceComponent: IconButton {
            id: menuButton
            objectName: "settingsMenuButton"
            iconName: "expand_more"
            symbolSize: page.narrow ? 24 : 28
            tip: page.texts.tr.t("settings")
            // Made on first use: the page's first frame does not wait for it.
            onClicked: { menuLoader.active = true; menuLoader.item.open() }
            Loader { id: menuLoader; active: false; sourceComponent: menuComponent }
            Component {
                id: menuComponent
                PlainMenu {
                    id: menu
                    objectName: "homeMenu"
                    rightToLeft: page.texts.rightToLeft
                    // Under the button, its end edge at the button's: inside the window.
                    parent: menuButton
                    y: menuButton.height
                    x: page.texts.rightToLeft ? 0 : menuButton.width - width
                    readonly property int entryHeight: page.narrow ? 40 : 48
                    MenuItem {
                        objectName: "menuNewbie"
                        height: menu.entryHeight
                        text: page.texts.tr.t("newbie")
                        icon.source: "qrc:/Zelvar/icons/rocket.png"
                        icon.color: Theme.mark
                        onTriggered: { menu.close(); page.home.handleNewbie() }
                    }
                    MenuSeparator { objectName: "menuDivider"; height: 16 }
                    MenuItem {
                        objectName: "menuGameIntro"
                        height: menu.entryHeight
                        text: page.texts.tr.t("gameIntro")
                        icon.source: "qrc:/Zelvar/icons/info.png"
                        icon.color: Theme.mark
                        onTriggered: { menu.close(); page.home.navigateToGameIntro() }
                    }
                    MenuItem {
                        objectName: "menuSettings"
                        height: menu.entryHeight
                        text: page.texts.tr.t("settings")
                        icon.source: "qrc:/Zelvar/icons/list.png"
                        icon.color: Theme.mark
                        onTriggered: { menu.close(); page.openSettings() }
                    }
                }
            }
        }
    }

    MessageBar { id: messageBar; objectName: "homeMessageBar"; duration: 2000 }
    // Box files that start-up could not read were set aside: said once, with OK to close it.
    Item {
        Component.onCompleted: if (page.home.setAsideData.length > 0)
            messageBar.show(page.texts.tr.fill("dataSetAsideParam", {files: page.home.setAsideData}), "orange", page.texts.tr.t("ok"))
    }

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
