import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelvar

// The rows both settings forms show: the counter switches (and, in the dialog, the board width
// switch with its width block), the reset row and the language drop-down. Every change is
// stored at once through the form's holder.
ColumnLayout {
    id: panel
    required property SettingsForm form
    required property UiTexts texts
    // The dialog adds the width switch and its block; the sheet leaves them out.
    property bool withBoardWidth: false
    // The window's longer side: the manual width's upper bound.
    property real longerSide: 1024
    property int titleSize: 15
    property int descriptionSize: 12
    property int gap: 10
    spacing: 0


    component SettingRow: ItemDelegate {
        id: row
        required property string key
        required property string symbol
        property string image: ""
        required property color tint
        property bool square: false
        readonly property bool on: panel.form[key]
        Layout.fillWidth: true
        focusPolicy: Qt.NoFocus
        padding: panel.gap
        onClicked: panel.form.updateSetting(row.key, !row.on)
        contentItem: RowLayout {
            spacing: panel.gap
            Rectangle {
                implicitWidth: row.square ? 40 : 28
                implicitHeight: implicitWidth
                radius: 8
                // The mine keeps its own colours: on a light ground in the dark theme.
                color: row.image.length > 0 && Theme.dark ? Theme.imageGround
                                                          : (row.square ? Theme.chip(row.tint) : Theme.clear)
                Image {
                    anchors.centerIn: parent
                    visible: row.image.length > 0
                    source: row.image
                    width: 24
                    height: 24
                    fillMode: Image.PreserveAspectFit
                }
                Mark {
                    anchors.centerIn: parent
                    visible: row.image.length === 0
                    shape: row.symbol
                    color: row.tint
                    size: 22
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: panel.texts.tr.t(row.key)
                    color: Theme.text
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: panel.texts.tr.t(row.key + "Desc")
                    font.pixelSize: panel.descriptionSize
                    color: Theme.textHint
                    wrapMode: Text.Wrap
                }
            }
            Switch {
                id: toggle
                objectName: row.key + "Switch"
                checked: row.on
                Accessible.name: panel.texts.tr.t(row.key)
                // Drawn here: the style's knob carries a shadow effect that the software
                // renderer does not draw, which left the switch without a knob.
                indicator: Rectangle {
                    implicitWidth: 40
                    implicitHeight: 20
                    x: toggle.leftPadding
                    y: toggle.topPadding + (toggle.availableHeight - height) / 2
                    radius: height / 2
                    color: toggle.checked ? Theme.track(row.tint) : Theme.handle
                    border.width: toggle.visualFocus ? 2 : 0
                    border.color: Theme.focus
                    Rectangle {
                        objectName: "switchKnob"
                        width: 22
                        height: 22
                        radius: 11
                        y: -1
                        x: toggle.checked ? parent.width - width + 1 : -1
                        color: toggle.checked ? row.tint : Theme.card
                        border.color: toggle.checked ? row.tint : Theme.markFaint
                        border.width: 1
                        Behavior on x { NumberAnimation { duration: 120 } }
                    }
                }
                // Clicks, Space and Enter all land here; the stored value comes back through
                // the form, so the binding above is restored at once.
                onToggled: {
                    panel.form.updateSetting(row.key, checked)
                    checked = Qt.binding(function() { return row.on })
                }
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.divider
    }

    SettingRow { key: "showMineCounter"; symbol: ""; image: "qrc:/Zelvar/images/mine.png"; tint: Theme.yellow; square: !panel.withBoardWidth }
    Divider {}
    SettingRow { key: "showTimer"; symbol: "timer"; tint: Theme.red; square: !panel.withBoardWidth }
    Divider {}
    SettingRow { key: "showActionCounter"; symbol: "touch"; tint: Theme.blueDark; square: !panel.withBoardWidth }
    Divider {}
    SettingRow { key: "showUnrevealedCounter"; symbol: "grid"; tint: Theme.purple; square: !panel.withBoardWidth }
    Divider { visible: panel.withBoardWidth }
    SettingRow { key: "autoAdjustBoardWidth"; symbol: "fit"; tint: Theme.mark; visible: panel.withBoardWidth }

    // The manual width, while the automatic width is off (dialog only).
    ColumnLayout {
        id: widthBlock
        objectName: "boardWidthBlock"
        readonly property var block: panel.form.manualBoardWidth >= 0 ? panel.form.widthBlock(panel.longerSide) : ({})
        visible: panel.withBoardWidth && !panel.form.autoAdjustBoardWidth
        Layout.fillWidth: true
        Layout.leftMargin: panel.gap
        Layout.rightMargin: panel.gap
        spacing: 4
        RowLayout {
            spacing: panel.gap
            Mark { shape: "width"; color: Theme.blue; size: 22 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: panel.texts.tr.t("manualBoardWidth")
                    color: Theme.text
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                }
                Label {
                    objectName: "boardWidthLine"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: panel.descriptionSize
                    color: Theme.textHint
                    text: panel.texts.tr.t("currentWidth") + ": " + panel.texts.tr.ltr(widthBlock.block.value + "px") + " ("
                          + panel.texts.tr.t("range") + ": "
                          + panel.texts.tr.ltr(widthBlock.block.minimum + "-" + widthBlock.block.maximum + "px") + ")"
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            IconButton {
                objectName: "widthDecreaseButton"
                iconName: "remove"
                tip: panel.texts.tr.t("zoomOut")
                enabled: widthBlock.block.canDecrease === true
                focusPolicy: Qt.StrongFocus
                onClicked: panel.form.decreaseWidth(panel.longerSide)
            }
            Slider {
                id: slider
                objectName: "boardWidthSlider"
                Layout.fillWidth: true
                from: widthBlock.block.minimum || 400
                to: widthBlock.block.maximum || 400
                value: widthBlock.block.value || 400
                stepSize: widthBlock.block.steps > 0 ? 50 : 0
                snapMode: Slider.SnapOnRelease
                // Dragging previews the value; it is stored when the handle is let go.
                onPressedChanged: {
                    if (!pressed && Math.round(value) !== widthBlock.block.value)
                        panel.form.updateSetting("manualBoardWidth", Math.round(value))
                }
                Keys.onReleased: function(event) {
                    if (Math.round(value) !== widthBlock.block.value)
                        panel.form.updateSetting("manualBoardWidth", Math.round(value))
                }
                ToolTip.visible: pressed
                ToolTip.text: Math.round(value) + "px"
            }
            Label { text: Math.round(slider.value) + "px"; color: Theme.text; font.pixelSize: panel.descriptionSize }
            IconButton {
                objectName: "widthIncreaseButton"
                iconName: "add"
                tip: panel.texts.tr.t("zoomIn")
                enabled: widthBlock.block.canIncrease === true
                focusPolicy: Qt.StrongFocus
                onClicked: panel.form.increaseWidth(panel.longerSide)
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: panel.texts.tr.t("widthSliderHint")
            font.pixelSize: panel.descriptionSize - 1
            font.italic: true
            color: Theme.textHint
        }
    }

    Divider {}
    ItemDelegate {
        id: resetRow
        objectName: "resetRow"
        Layout.fillWidth: true
        padding: panel.gap
        focusPolicy: Qt.StrongFocus
        Accessible.name: panel.texts.tr.t("resetToDefaults")
        onClicked: panel.form.resetToDefaults()
        Keys.onSpacePressed: panel.form.resetToDefaults()
        contentItem: RowLayout {
            spacing: panel.gap
            Mark { shape: "restore"; color: Theme.orange; size: 22; Layout.preferredWidth: 28 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: panel.texts.tr.t("resetToDefaults")
                    color: Theme.readable(Theme.orange, Theme.dialog)
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: panel.texts.tr.t("resetToDefaultsDesc")
                    color: Theme.textHint
                    font.pixelSize: panel.descriptionSize
                    wrapMode: Text.Wrap
                }
            }
            Mark { shape: panel.LayoutMirroring.enabled ? "chevron_left" : "chevron_right"; size: 22; color: Theme.markFaint }
        }
    }
    Divider {}

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: panel.gap
        spacing: panel.gap / 2
        RowLayout {
            spacing: panel.gap
            Mark { shape: "language"; color: Theme.indigo; size: 22; Layout.preferredWidth: 28 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "languageTitle"
                    text: panel.texts.tr.t("languageSetting")
                    color: Theme.text
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                }
                Label { text: "App Language Setting"; color: Theme.textHint; font.pixelSize: panel.descriptionSize }
            }
        }
        LanguageMenu {
            Layout.fillWidth: true
            form: panel.form
            texts: panel.texts
            fontSize: panel.titleSize
        }
    }
}
