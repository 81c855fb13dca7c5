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
                iconName: "skip_previous"
                symbolSize: 16
                tip: counters.texts.tr.t("previousLevel")
                enabled: !counters.game.isReplaying && counters.game.hasPreviousLevel
                disabledColor: Theme.counterButtonDisabled
                onClicked: counters.game.goToPreviousLevel()
            }
            CounterItem {
                objectName: "levelCounter"
                anchors.verticalCenter: parent.verticalCenter
                tip: counters.texts.tr.t("currentLevel")
                value: counters.game.levelCounterValue
                digits: 2
                colours: Theme.counterLevel
            }
            IconButton {
                visible: counters.game.isReplayMode
                objectName: "nextLevelButton"
                iconName: "skip_next"
                symbolSize: 16
                tip: counters.texts.tr.t("nextLevelShort")
                enabled: !counters.game.isReplaying && counters.game.hasNextLevel
                disabledColor: Theme.counterButtonDisabled
                onClicked: counters.game.goToNextLevel()
            }
        }
        CounterItem {
            objectName: "minesCounter"
            visible: counters.settings.showMineCounter
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.texts.tr.t("remainingMines")
            value: counters.cap(counters.game.remainingMines)
            colours: Theme.counterMines
        }
        CounterItem {
            objectName: "timerCounter"
            visible: counters.settings.showTimer
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.texts.tr.t("gameTime")
            value: counters.cap(counters.game.durationSeconds)
            colours: Theme.counterTimer
        }
        CounterItem {
            objectName: "actionsCounter"
            visible: counters.settings.showActionCounter
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.texts.tr.t("operationCount")
            value: counters.cap(counters.game.totalActions)
            colours: Theme.counterActions
        }
        CounterItem {
            objectName: "unrevealedCounter"
            visible: counters.settings.showUnrevealedCounter
            anchors.verticalCenter: parent.verticalCenter
            tip: counters.texts.tr.t("unrevealedCells")
            value: counters.cap(counters.game.unrevealedCount)
            colours: Theme.counterUnrevealed
        }
    }
}
