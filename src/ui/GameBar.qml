import QtQuick
import QtQuick.Controls
import Zelvar

// Back, game status, reveal/flag switch, the keys help, and the play or replay controls; in
// landscape the counters sit here too.
Rectangle {
    id: bar
    required property GameController game
    required property UserSettingsNotifier settings
    required property UiTexts texts
    property bool portrait: true
    property bool narrow: false
    property real fitScale: 1.0
    signal back()
    signal refresh()
    signal openSettings()
    color: Theme.gameBar
    // The keys help, open (pinned or hovered) and closed again (Escape closes it first).
    readonly property bool helpShown: keysHelp.visible
    function closeHelp() {
        helpButton.pinned = false
        keysHelp.hoverShown = false
    }

    IconButton {
        id: backButton
        objectName: "backButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        iconName: bar.texts.rightToLeft ? "forward" : "back"
        tip: bar.texts.tr.t("returnHome")
        onClicked: bar.back()
    }

    Item {
        id: titleArea
        anchors.left: backButton.right
        anchors.right: actions.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // The switch stands at 0.3 of the title area (-1 its start edge, 1 its end edge): the
        // left in a left-to-right language, the right when the bar is mirrored. The status
        // takes the room between the start edge and the switch, and elides what does not fit.
        readonly property bool mirrored: LayoutMirroring.enabled
        readonly property real switchOffset: Math.max(0, (width - modeSwitch.width) * 0.65)
        GameStatusText {
            objectName: "gameStatus"
            anchors.left: parent.left
            anchors.leftMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, titleArea.switchOffset - 6)
            game: bar.game
            texts: bar.texts
            portrait: bar.portrait
        }
        ModeSwitch {
            id: modeSwitch
            objectName: "modeSwitch"
            // x is not mirrored with the anchors: measured from the right edge when mirrored.
            x: titleArea.mirrored ? titleArea.width - width - titleArea.switchOffset : titleArea.switchOffset
            anchors.verticalCenter: parent.verticalCenter
            game: bar.game
            texts: bar.texts
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        spacing: 8
        // In landscape as wide as the counters and the buttons need (no counter cut), up to
        // 60 % of the bar.
        width: bar.portrait ? implicitWidth
                            : Math.min(landscapeCounters.implicitWidth + controls.width
                                       + (helpButton.visible ? helpButton.width + 8 : 0) + 16, bar.width * 0.6)

        Flickable {
            visible: !bar.portrait
            width: Math.max(0, actions.width - controls.width - (helpButton.visible ? helpButton.width + 8 : 0) - 8)
            height: parent.height
            contentWidth: landscapeCounters.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Counters {
                id: landscapeCounters
                height: parent.height
                game: bar.game
                settings: bar.settings
                texts: bar.texts
            }
        }
        // The keys and mouse actions of the game page, shown while hovered or, for a touch,
        // until tapped again.
        IconButton {
            id: helpButton
            objectName: "helpButton"
            property bool pinned: false
            anchors.verticalCenter: parent.verticalCenter
            visible: !bar.narrow
            iconName: "help"
            symbolSize: 22
            onClicked: pinned = !pinned
            // Drawn over the board but never in its way: it takes no click and no hover, so the
            // board under it answers the first click. It lies in the window's content, above
            // the pages, not in the popups' overlay, which may take a press while it holds an
            // item.
            Rectangle {
                id: keysHelp
                objectName: "keysHelpTip"
                readonly property string text: [bar.texts.tr.t("keysHelp")].concat(
                          ["helpMoveCursor", "helpReveal", "helpFlag", "helpChord", "helpNewBattle", "helpRestart",
                           "helpBackHome", "helpReplay", "helpPause", "helpMouseChord", "helpWheel"].map(k => "• " + bar.texts.tr.t(k))).join("\n")
                property bool hoverShown: false
                parent: helpButton.Window.contentItem
                z: 1000
                enabled: false
                visible: helpButton.visible && (helpButton.pinned || hoverShown)
                width: Math.min(lineWidth.implicitWidth + 24, parent ? parent.width - 16 : 0)
                height: helpText.implicitHeight + 16
                color: Theme.helpPanel
                radius: 2
                // Under the button, from its end edge towards the text's start, within the window;
                // placed again when the help or the window changes size while it shows.
                onVisibleChanged: if (visible) place()
                onWidthChanged: if (visible) place()
                onHeightChanged: if (visible) place()
                function placeShown() {
                    if (visible) place()
                }
                function place() {
                    if (!parent) return
                    const at = helpButton.mapToItem(parent, 0, helpButton.height + 4)
                    const start = titleArea.mirrored ? at.x : at.x + helpButton.width - width
                    x = Math.max(8, Math.min(parent.width - width - 8, start))
                    y = Math.max(0, Math.min(parent.height - height, at.y))
                }
                Text {
                    id: lineWidth  // the widest line, unwrapped
                    visible: false
                    text: keysHelp.text
                    font: helpText.font
                }
                Text {
                    id: helpText
                    x: 12
                    y: 8
                    width: keysHelp.width - 24
                    text: keysHelp.text
                    textFormat: Text.PlainText
                    color: Theme.onColour(Theme.helpPanel)
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    horizontalAlignment: titleArea.mirrored ? Text.AlignRight : Text.AlignLeft
                }
                Timer {
                    interval: 500
                    running: helpButton.hovered && !keysHelp.hoverShown
                    onTriggered: keysHelp.hoverShown = true
                }
                Connections {
                    target: helpButton
                    function onHoveredChanged() {
                        if (!helpButton.hovered) keysHelp.hoverShown = false
                    }
                }
                // After the window's new size has reached the bar and its button.
                Connections {
                    target: keysHelp.parent
                    function onWidthChanged() { Qt.callLater(keysHelp.placeShown) }
                    function onHeightChanged() { Qt.callLater(keysHelp.placeShown) }
                }
            }
        }
        Loader {
            id: controls
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: bar.game.isReplayMode ? replayControls : playControls
        }
    }

    Component {
        id: playControls
        PlayControls {
            objectName: "playControls"
            game: bar.game
            settings: bar.settings
            texts: bar.texts
            narrow: bar.narrow
            fitScale: bar.fitScale
            // Beside the other buttons where the status keeps its room, else in the menu.
            roomForPause: !bar.portrait || bar.width >= 560
            onRefresh: bar.refresh()
            onOpenSettings: bar.openSettings()
        }
    }
    Component {
        id: replayControls
        ReplayControls { game: bar.game; texts: bar.texts }
    }
}
