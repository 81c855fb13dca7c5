import QtQuick
import QtQuick.Controls
import Zelvar

// The language drop-down: the system language first, then every language of the interface by
// its own name. Choosing one stores it at once and every text follows.
ComboBox {
    id: box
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

    function codeAt(i) { return i >= 0 && i < form.languages.length ? form.languages[i].code : "" }

    // The entries reach this box by the id `box`: inside a MenuItem the name `menu` is the
    // item's own property (the Menu holding it, null here), which once left every entry
    // without its name, check or highlight.
    delegate: MenuItem {
        objectName: "language_" + (box.codeAt(index).length ? box.codeAt(index) : "system")
        width: box.popup.width
        text: box.nameAt(index)
        font.pixelSize: box.fontSize
        highlighted: box.highlightedIndex === index
        checkable: true
        checked: box.currentIndex === index
    }

    onActivated: function(index) {
        const code = form.languages[index].code
        if (code !== form.languageCode) form.updateSetting("languageCode", code)
        currentIndex = Qt.binding(function() { return box.form.languageIndex })
    }
}
