import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The root window: title, Material theme following the system's light or dark palette, and
// the game page. `appGame`, `appSettings`, `appTexts`, `appScreen` and `appSystemDark` come
// from main().
ApplicationWindow {
    id: window
    width: 480
    height: 900
    visible: true
    title: "Zelvar - 泽尔瓦"

    readonly property bool systemDark: appSystemDark
    Material.theme: systemDark ? Material.Dark : Material.Light
    Material.accent: "#2196F3"
    Material.primary: "#2196F3"

    GamePage {
        anchors.fill: parent
        game: appGame
        settings: appSettings
        texts: appTexts
        portrait: appScreen ? appScreen.isPortrait : window.height >= window.width
        narrow: appScreen ? appScreen.isNarrowScreen : Math.min(window.width, window.height) < 400
        darkTheme: window.systemDark
        windowVisibility: window.visibility
        onBack: Qt.quit()
    }
}
