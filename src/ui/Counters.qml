import QtQuick
import QtQuick.Controls
import Zelvar

// The game's numbers: level, remaining mines, time, actions, unrevealed cells.
Item {
    id: counters
    required property GameController game
    required property UserSettingsNotifier settings
    required property UiTexts texts
    property bool spread: false
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }
    function cap(v) { return Math.min(v, 999) }

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: counters.spread ? parent.horizontalCenter : undefined
        spacing: counters.spread ? Math.max(4, (counters.width - implicitWidthOfChildren()) / Math.max(1, visibleChildrenCount() + 1)) : 6
        function visibleChildrenCount() { let n = 0; for (let i = 0; i < children.length; ++i) if (children[i].visible) ++n; return n }
        function implicitWidthOfChildren() { let w = 0; for (let i = 0; i < children.length; ++i) if (children[i].visible) w += children[i].implicitWidth; return w }

        Row {
            id: levelGroup
            visible: counters.game.levelCounterVisible
            anchors.verticalCenter: parent.verticalCenter
            IconButton {
                visible: counters.game.isReplayMode
                objectName: "previousLevelButton"
                symbol: "⏮"
                symbolSize: 16
                tip: counters.t("previousLevel")
                enabled: !counters.game.isReplaying && counters.game.hasPreviousLevel
                disabledColor: "#E0E0E0"
                onClicked: counters.game.goToPreviousLevel()
            }
            CounterItem {
                objectName: "levelCounter"
                anchors.verticalCenter: parent.verticalCenter
                tip: counters.t("currentLevel")
                value: counters.game.levelCounterValue
                digits: 2
                litColor: "#00FF00"; unlitColor: "#002200"; backgroundColor: "#001100"
            }
            IconButton {
                visible: counters.game.isReplayMode
                objectName: "nextLevelButton"
                symbol: "⏭"
                symbolSize: 16
                tip: counters.t("nextLevelShort")
                enabled: !counters.game.isReplaying && counters.game.hasNextLevel
                disabledColor: "#E0E0E0"
                onClicked: counters.game.goToNextLevel()
            }
        }
        CounterItem {
            objectName: "minesCounter"
            visible: counters.settings.showMineCounter
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.t("remainingMines")
            value: counters.cap(counters.game.remainingMines)
            litColor: "#FFFF00"; unlitColor: "#333300"; backgroundColor: "#222200"
        }
        CounterItem {
            objectName: "timerCounter"
            visible: counters.settings.showTimer
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.t("gameTime")
            value: counters.cap(counters.game.durationSeconds)
            litColor: "#FF0000"; unlitColor: "#440000"; backgroundColor: "#220000"
        }
        CounterItem {
            objectName: "actionsCounter"
            visible: counters.settings.showActionCounter
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.t("operationCount")
            value: counters.cap(counters.game.totalActions)
            litColor: "#2196F3"; unlitColor: "#071F33"; backgroundColor: "#000022"
        }
        CounterItem {
            objectName: "unrevealedCounter"
            visible: counters.settings.showUnrevealedCounter
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.t("unrevealedCells")
            value: counters.cap(counters.game.unrevealedCount)
            litColor: "#AA66FF"; unlitColor: "#1A0044"; backgroundColor: "#0D0022"
        }
    }
}
