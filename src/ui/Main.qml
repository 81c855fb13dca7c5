import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvar

// The root window: title, Material theme following the system's light or dark setting, and the
// page stack. `appHome`, `appGame`, `appSettings`, `appTexts`, `appScreen` and `appTheme` come
// from main(), which also sizes the window for the screen it opens on.
ApplicationWindow {
    id: window
    width: 480
    height: 900
    visible: true
    title: "Zelvar - 泽尔瓦"

    readonly property bool systemDark: appTheme.dark
    Material.theme: systemDark ? Material.Dark : Material.Light
    Material.accent: Theme.blue
    Material.primary: Theme.blue
    color: Theme.window

    AppRoot {
        id: root
        objectName: "appRoot"
        anchors.fill: parent
        home: appHome
        game: appGame
        settings: appSettings
        texts: appTexts
        // A square window counts as landscape.
        portrait: appScreen ? appScreen.isPortrait : window.height > window.width
        narrow: appScreen ? appScreen.isNarrowScreen : Math.min(window.width, window.height) < 400
        darkTheme: window.systemDark
        windowVisibility: window.visibility
    }
}
