import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The end of a game: level, time, actions and mines, and after a win the next level's mines.
Dialog {
    id: dialog
    required property GameController game
    required property UiTexts texts
    property var info: ({})
    modal: true
    closePolicy: Popup.NoAutoClose
    width: Math.min(parent ? parent.width - 32 : 360, 380)

    // A plain card: the style's shadowed background needs shader effects, which software
    // rendering lacks.
    background: Rectangle {
        color: dialog.Material.dialogColor
        radius: 4
        border.color: "#1F000000"
    }

    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }
    function show() { info = game.resultInfo(); open() }

    readonly property bool rtl: texts.rightToLeft

    header: Row {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        padding: 20
        spacing: 8
        Text {
            text: dialog.info.won ? "🎉" : "⛔"
            color: dialog.info.won ? "#4CAF50" : "#F44336"
            font.pixelSize: 22
        }
        Label {
            objectName: "resultTitle"
            text: dialog.info.won ? dialog.t("congratulations") : dialog.t("gameOver")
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
            text: dialog.texts.revision < 0 ? "" : dialog.info.isNewbie
                  ? dialog.texts.newbieLevel(dialog.info.displayLevel) : dialog.texts.level(dialog.info.displayLevel)
        }
        RowLayout {
            Layout.fillWidth: true
            Repeater {
                model: [
                    { key: "timeUsed", value: "" + dialog.info.durationText, name: "resultTime" },
                    { key: "actionCount", value: "" + dialog.info.totalActions, name: "resultActions" },
                    { key: "mineCount", value: "" + dialog.info.mineCount, name: "resultMines" }
                ]
                delegate: Column {
                    Layout.fillWidth: true
                    Label { text: dialog.t(modelData.key); font.pixelSize: 12; color: "#757575" }
                    Label { objectName: modelData.name; text: modelData.value; font.pixelSize: 14; font.weight: Font.Medium }
                }
            }
        }
        MenuSeparator { visible: !!dialog.info.won; Layout.fillWidth: true }
        Label {
            objectName: "resultNextLevel"
            visible: !!dialog.info.offerNextLevel
            font.bold: true
            text: dialog.texts.revision < 0 || !dialog.info.won ? "" : dialog.info.isNewbie
                  ? dialog.texts.newbieNextLevel(dialog.info.nextDisplayLevel) : dialog.texts.nextLevel(dialog.info.nextDisplayLevel)
        }
        RowLayout {
            visible: !!dialog.info.offerNextLevel
            Layout.fillWidth: true
            Column {
                Layout.fillWidth: true
                Label { text: dialog.t("mineIncrease"); font.pixelSize: 12; color: "#757575" }
                Label { objectName: "resultMineIncrease"; text: "" + dialog.info.mineIncrease; font.pixelSize: 14; font.weight: Font.Medium }
            }
            Column {
                Layout.fillWidth: true
                Label { text: dialog.t("nextLevelMines"); font.pixelSize: 12; color: "#757575" }
                Label { objectName: "resultNextMines"; text: "" + dialog.info.nextMines; font.pixelSize: 14; font.weight: Font.Medium }
            }
        }
        Label {
            objectName: "resultNewbieFinish"
            visible: !!dialog.info.won && !dialog.info.offerNextLevel
            text: dialog.t("newbieFinish")
            font.pixelSize: 14
            font.weight: Font.Medium
        }
    }

    footer: RowLayout {
        LayoutMirroring.enabled: dialog.rtl
        LayoutMirroring.childrenInherit: true
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "okButton"
            text: dialog.t("ok")
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "continueNextLevelButton"
            visible: !!dialog.info.offerNextLevel
            text: dialog.t("continueNextLevel")
            highlighted: true
            Material.elevation: 0
            onClicked: { dialog.close(); dialog.game.startNextLevel() }
        }
        Button {
            objectName: "restartButton"
            visible: dialog.info.won === false
            text: dialog.t("restart")
            highlighted: true
            Material.elevation: 0
            onClicked: { dialog.close(); dialog.game.restartCurrentLevel() }
        }
        Item { implicitWidth: 8 }
    }
}
