import QtQuick
import Zelvar

// Opens the settings over `host` (an item that fills the window): the dialog when the window's
// shorter side is 600 or more, otherwise the sheet; `asSheet` asks for the sheet whatever the
// size (the game bar's entry). Each opening makes a new view, discarded when it closes.
QtObject {
    id: launcher
    required property UserSettingsNotifier settings
    required property UiTexts texts
    property var current: null

    function show(host, asSheet) {
        if (current) current.close()
        const dialog = !asSheet && rules.usesDialog(host.width, host.height)
        const view = viewComponent(dialog).createObject(host, {
            settings: launcher.settings,
            texts: launcher.texts
        })
        view.closed.connect(function() {
            // The launcher may be gone by then (its page closed with the view open); the view
            // then goes with its host.
            if (!launcher) return
            if (launcher.current === view) launcher.current = null
            view.destroy()
        })
        current = view
        view.open()
        return view
    }

    property SettingsForm rules: SettingsForm {}
    // The two forms' types load when first opened: the home page's start does not wait for them.
    property Component dialogComponent: null
    property Component sheetComponent: null
    function viewComponent(dialog) {
        if (dialog && !dialogComponent) dialogComponent = Qt.createComponent("SettingsDialog.qml")
        if (!dialog && !sheetComponent) sheetComponent = Qt.createComponent("SettingsSheet.qml")
        return dialog ? dialogComponent : sheetComponent
    }
}
