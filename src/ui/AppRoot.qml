import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvar

// The page stack: the home page at the bottom, a game page pushed over it and popped by its
// back button, Escape or the mouse's back button. A game that cannot be opened goes back to the
// home page, which says why.
StackView {
    id: stack
    Material.theme: Theme.materialTheme
    required property HomeController home
    required property GameController game
    required property UserSettingsNotifier settings
    required property UiTexts texts
    property bool portrait: true
    property bool narrow: false
    property bool darkTheme: false
    property int windowVisibility: Window.Windowed
    signal openSettings()
    // The settings: the home page's menu opens the form that fits the window, the game bar's
    // entry always the sheet.
    property SettingsLauncher settingsLauncher: SettingsLauncher { settings: stack.settings; texts: stack.texts }

    function openGame(isReplayMode, isNewbie, battlefrontName, battlefront) {
        return pushGamePage({
            isReplayMode: isReplayMode,
            isNewbie: isNewbie,
            battlefrontName: battlefrontName,
            battlefront: battlefront,
            startsGame: true
        }, StackView.Transition)
    }

    // The game page over what the game service holds now (screenshots and timing).
    function showGame() {
        return pushGamePage({}, StackView.Immediate)
    }

    // The game page's type loads on the QML loader thread once the home page has its list, so
    // that neither the home page's first frame nor the first game waits for it.
    property Component gamePageComponent: null
    function preloadGamePage() {
        if (!gamePageComponent) gamePageComponent = Qt.createComponent("GamePage.qml", Component.Asynchronous)
    }
    function pushGamePage(properties, operation) {
        // Still loading (or never asked for): loaded now, the loader thread's work reused.
        if (!gamePageComponent || gamePageComponent.status !== Component.Ready)
            gamePageComponent = Qt.createComponent("GamePage.qml")
        const page = push(gamePageComponent, Object.assign({
            objectName: "gamePage",
            game: stack.game,
            settings: stack.settings,
            texts: stack.texts,
            portrait: Qt.binding(function() { return stack.portrait }),
            narrow: Qt.binding(function() { return stack.narrow }),
            darkTheme: Qt.binding(function() { return stack.darkTheme }),
            windowVisibility: Qt.binding(function() { return stack.windowVisibility })
        }, properties), operation)
        page.back.connect(function() { stack.pop() })
        page.newBattleRequested.connect(function() { stack.pop(null, StackView.Immediate); stack.home.handleNewBattle() })
        page.openSettings.connect(function() { stack.settingsLauncher.show(stack, true); stack.openSettings() })
        return page
    }

    function openFailed(message) {
        if (depth > 1) pop(null, StackView.Immediate)
        get(0).showMessage(texts.tr.t("operationFailed") + ": " + texts.failureReason(message), "red")
    }

    Connections {
        target: stack.game
        // May come while the page is still being pushed: acted on once that is done.
        function onOpenFailed(message) { Qt.callLater(stack.openFailed, message) }
    }

    Connections {
        target: stack.home
        function onOpenGamePage(isReplayMode, isNewbie, battlefrontName, battlefront) {
            stack.openGame(isReplayMode, isNewbie, battlefrontName, battlefront)
        }
        function onStateChanged() { if (stack.home.initialized) stack.preloadGamePage() }
    }

    initialItem: HomePage {
        objectName: "homePage"
        home: stack.home
        texts: stack.texts
        portrait: stack.portrait
        narrow: stack.narrow
        onOpenSettings: { stack.settingsLauncher.show(stack, false); stack.openSettings() }
    }
}
