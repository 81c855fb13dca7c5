import QtQuick
import QtQuick.Controls
import Zelvar

// The language drop-down: the system language first, then every language of the interface by
// its own name. Choosing one stores it at once and every text follows.
ComboBox {
    id: menu
    objectName: "languageMenu"
    required property SettingsForm form
    required property UiTexts texts
    property int fontSize: 15
    font.pixelSize: fontSize
    model: form.languages
    textRole: "name"
    valueRole: "code"
    currentIndex: form.languageIndex
    // A stored code the list lacks still shows, as its code.
    displayText: currentIndex < 0 ? form.languageCode : nameAt(currentIndex)
    Accessible.name: texts.revision >= 0 ? texts.get("languageSetting") : ""

    function nameAt(i) {
        if (i < 0 || i >= form.languages.length) return ""
        const entry = form.languages[i]
        return entry.code.length === 0 ? (texts.revision >= 0 ? texts.get("systemLanguage") : "") : entry.name
    }

    // The list on a plain card (the style's shadowed one is not drawn by the software renderer).
    popup.background: Rectangle {
        radius: 4
        color: Theme.dialog
        border.color: Theme.cardBorder
    }

    delegate: MenuItem {
        required property int index
        required property var modelData
        objectName: "language_" + (modelData.code.length ? modelData.code : "system")
        width: menu.popup.width
        text: menu.nameAt(index)
        font.pixelSize: menu.fontSize
        highlighted: menu.highlightedIndex === index
        checkable: true
        checked: menu.currentIndex === index
    }

    onActivated: function(index) {
        const code = form.languages[index].code
        if (code !== form.languageCode) form.updateSetting("languageCode", code)
        currentIndex = Qt.binding(function() { return menu.form.languageIndex })
    }
}
