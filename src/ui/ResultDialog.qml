import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The end of a game: level, time, actions and mines, the game's statistics (3BV, 3BV/s, clicks
// and efficiency), and after a win the next level's mines. In a wide landscape window the
// dialog is wider and the statistics take one row.
Dialog {
    id: dialog
    required property GameController game
    required property UiTexts texts
    property var info: ({})
    readonly property var stats: info.statistics || ({})
    readonly property bool wide: !!parent && parent.width > parent.height && parent.width >= 600
    Material.theme: Theme.materialTheme
    Material.accent: Theme.primary
    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    // Not closed by a click beside it; Escape closes it as OK does. Opened, it takes the
    // keyboard on its main button (Enter presses it).
    closePolicy: Popup.CloseOnEscape
    focus: true
    onOpened: {
        const main = info.offerNextLevel ? nextButton : (info.won === false ? restartButton : okButton)
        main.forceActiveFocus(Qt.TabFocusReason)
    }
    width: Math.min(parent ? parent.width - 32 : 360, wide ? 560 : 380)

    // A plain card: the style's shadowed background needs shader effects, which software
    // rendering lacks.
    background: Rectangle {
        color: Theme.dialog
        radius: 4
        border.color: Theme.divider
    }

    function percent(text) { return text === "-" ? text : texts.tr.fill("percentValue", {value: text}) }
    function show() { info = game.resultInfo(); linkOutcome = ""; open() }

    // The replay link action's last answer: "", "copied", "notSynced" or "neverShared", and
    // "syncing" while the sync that "Sync now" started runs.
    property string linkOutcome: ""
    // Where "Sync now" runs the sync (the battlefront card's sync button's action): an object
    // with syncNow() and a syncFinished() signal, or null where the window has none.
    property var syncer: null
    function copyReplayLink() {
        const answer = game.copyReplayLink()
        linkOutcome = answer.outcome || ""
    }
    function syncNow() {
        if (!syncer) return
        linkOutcome = "syncing"
        syncer.syncNow()
    }
    // The run is over: the link is asked for again, copied now or still not uploaded.
    Connections {
        target: dialog.syncer
        ignoreUnknownSignals: true
        function onSyncFinished() { if (dialog.linkOutcome === "syncing") dialog.copyReplayLink() }
    }

    readonly property bool rtl: texts.rightToLeft

    // A figure: its name above its value, both at the reading start of their column (AlignLeft
    // turns to the right under the layout's mirroring, also for a value of digits alone).
    component Figure: Item {
        property alias name: nameLabel.text
        property alias value: valueLabel.text
        property alias valueName: valueLabel.objectName
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        implicitWidth: Math.max(nameLabel.implicitWidth, valueLabel.implicitWidth)
        implicitHeight: nameLabel.height + valueLabel.height
        Label {
            id: nameLabel
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.textHint
        }
        Label {
            id: valueLabel
            y: nameLabel.height
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.text
        }
    }

    header: Row {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        padding: 20
        spacing: 8
        Mark {
            shape: dialog.info.won ? "trophy" : "block"
            color: dialog.info.won ? Theme.green : Theme.red
            size: 22
        }
        Label {
            objectName: "resultTitle"
            text: dialog.info.won ? dialog.texts.tr.t("congratulations") : dialog.texts.tr.t("gameOver")
            color: Theme.text
            font.pixelSize: 20
            font.weight: Font.Medium
        }
    }

    ColumnLayout {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        width: parent.width
        spacing: 12
        Label {
            objectName: "resultLevel"
            font.pixelSize: 16
            color: Theme.text
            text: dialog.texts.tr.fill(dialog.info.isNewbie ? "newbieLevel" : "level", {level: dialog.info.displayLevel})
        }
        RowLayout {
            Layout.fillWidth: true
            Repeater {
                model: [
                    { key: "timeUsed", value: "" + dialog.info.durationText, name: "resultTime" },
                    { key: "actionCount", value: "" + dialog.info.totalActions, name: "resultActions" },
                    { key: "mineCount", value: "" + dialog.info.mineCount, name: "resultMines" }
                ]
                delegate: Figure { name: dialog.texts.tr.t(modelData.key); value: modelData.value; valueName: modelData.name }
            }
        }
        GridLayout {
            objectName: "resultStatistics"
            visible: dialog.stats.threeBvText !== undefined
            Layout.fillWidth: true
            columns: dialog.wide ? 4 : 3
            columnSpacing: 8
            rowSpacing: 8
            Repeater {
                model: [
                    { key: "threeBv", value: "" + dialog.stats.threeBvText, name: "resultThreeBv" },
                    { key: "threeBvPerSecond", value: "" + dialog.stats.threeBvPerSecondText, name: "resultThreeBvPerSecond" },
                    { key: "efficiency", value: dialog.percent("" + dialog.stats.efficiencyText), name: "resultEfficiency" },
                    { key: "clicksUsefulAll", value: "" + dialog.stats.clicksText, name: "resultClicks" }
                ]
                // Three figures a row and the clicks, whose name is the longest, under them
                // across the dialog; in a wide dialog all four in one row.
                delegate: Figure {
                    Layout.preferredWidth: 1
                    Layout.columnSpan: !dialog.wide && index === 3 ? 3 : 1
                    name: dialog.texts.tr.t(modelData.key)
                    value: modelData.value
                    valueName: modelData.name
                }
            }
        }
        MenuSeparator { visible: !!dialog.info.won; Layout.fillWidth: true }
        Label {
            objectName: "resultNextLevel"
            visible: !!dialog.info.offerNextLevel
            font.bold: true
            color: Theme.text
            text: !dialog.info.won ? "" : dialog.texts.tr.fill(dialog.info.isNewbie ? "newbieNextLevel" : "nextLevel",
                                                               {level: dialog.info.nextDisplayLevel})
        }
        RowLayout {
            visible: !!dialog.info.offerNextLevel
            Layout.fillWidth: true
            Figure { name: dialog.texts.tr.t("mineIncrease"); value: "" + dialog.info.mineIncrease; valueName: "resultMineIncrease" }
            Figure { name: dialog.texts.tr.t("nextLevelMines"); value: "" + dialog.info.nextMines; valueName: "resultNextMines" }
        }
        Label {
            objectName: "resultNewbieFinish"
            visible: !!dialog.info.won && !dialog.info.offerNextLevel
            text: dialog.texts.tr.t("newbieFinish")
            color: Theme.text
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        // The replay link of a won game: copied, not uploaded yet (the sync offered). A lost
        // game is never shared, so it offers none.
        Flow {
            visible: dialog.stats.threeBvText !== undefined && !!dialog.info.won
            Layout.fillWidth: true
            spacing: 8
            ActionButton {
                id: copyLinkButton
                objectName: "copyReplayLinkButton"
                text: dialog.texts.tr.t("copyReplayLink")
                onClicked: dialog.copyReplayLink()
            }
            ActionButton {
                objectName: "replayLinkSyncButton"
                visible: dialog.linkOutcome === "notSynced" && dialog.syncer !== null
                text: dialog.texts.tr.t("syncNow")
                onClicked: { copyLinkButton.forceActiveFocus(Qt.TabFocusReason); dialog.syncNow() }
            }
        }
        Label {
            objectName: "replayLinkText"
            visible: dialog.linkOutcome.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: dialog.linkOutcome === "copied" ? Theme.successText : Theme.textSecondary
            text: dialog.linkOutcome === "copied" ? dialog.texts.tr.t("replayLinkCopied")
                  : dialog.linkOutcome === "syncing" ? dialog.texts.tr.t("syncing")
                  : dialog.linkOutcome === "notSynced" ? dialog.texts.tr.t("replayNotSyncedYet")
                  : dialog.linkOutcome === "neverShared" ? dialog.texts.tr.t("replayNeverShared") : ""
        }
    }

    footer: RowLayout {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { Layout.fillWidth: true }
        ActionButton {
            id: okButton
            objectName: "okButton"
            text: dialog.texts.tr.t("ok")
            onClicked: dialog.close()
        }
        ActionButton {
            id: nextButton
            objectName: "continueNextLevelButton"
            visible: !!dialog.info.offerNextLevel
            text: dialog.texts.tr.t("continueNextLevel")
            primary: true
            onClicked: { dialog.close(); dialog.game.startNextLevel() }
        }
        ActionButton {
            id: restartButton
            objectName: "restartButton"
            visible: dialog.info.won === false
            text: dialog.texts.tr.t("restart")
            primary: true
            onClicked: { dialog.close(); dialog.game.restartCurrentLevel() }
        }
        Item { implicitWidth: 8 }
    }
}
