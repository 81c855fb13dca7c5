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

    function t(key) { return texts.revision >= 0 ? texts.get(key) : "" }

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
                color: row.square ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 25 / 255) : "transparent"
                Image {
                    anchors.centerIn: parent
                    visible: row.image.length > 0
                    source: row.image
                    width: 24
                    height: 24
                    fillMode: Image.PreserveAspectFit
                }
                Label {
                    anchors.centerIn: parent
                    visible: row.image.length === 0
                    text: row.symbol
                    color: row.tint
                    font.pixelSize: 22
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: panel.t(row.key)
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: panel.t(row.key + "Desc")
                    font.pixelSize: panel.descriptionSize
                    color: "#757575"
                    wrapMode: Text.Wrap
                }
            }
            Switch {
                id: toggle
                objectName: row.key + "Switch"
                checked: row.on
                Material.accent: row.tint
                Accessible.name: panel.t(row.key)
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
        color: "#1F000000"
    }

    SettingRow { key: "showMineCounter"; symbol: ""; image: "qrc:/Zelvar/images/mine.png"; tint: "#FBC02D"; square: !panel.withBoardWidth }
    Divider {}
    SettingRow { key: "showTimer"; symbol: "⏱"; tint: "#D32F2F"; square: !panel.withBoardWidth }
    Divider {}
    SettingRow { key: "showActionCounter"; symbol: "☝"; tint: "#1976D2"; square: !panel.withBoardWidth }
    Divider {}
    SettingRow { key: "showUnrevealedCounter"; symbol: "▦"; tint: "#7B1FA2"; square: !panel.withBoardWidth }
    Divider { visible: panel.withBoardWidth }
    SettingRow { key: "autoAdjustBoardWidth"; symbol: "⤢"; tint: "#616161"; visible: panel.withBoardWidth }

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
            Label { text: "↔"; color: "#2196F3"; font.pixelSize: 22 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: panel.t("manualBoardWidth")
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                }
                Label {
                    objectName: "boardWidthLine"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: panel.descriptionSize
                    color: "#757575"
                    text: panel.t("currentWidth") + ": " + widthBlock.block.value + "px (" + panel.t("range") + ": "
                          + widthBlock.block.minimum + "-" + widthBlock.block.maximum + "px)"
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            IconButton {
                objectName: "widthDecreaseButton"
                symbol: "−"
                tip: panel.t("zoomOut")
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
            Label { text: Math.round(slider.value) + "px"; font.pixelSize: panel.descriptionSize }
            IconButton {
                objectName: "widthIncreaseButton"
                symbol: "+"
                tip: panel.t("zoomIn")
                enabled: widthBlock.block.canIncrease === true
                focusPolicy: Qt.StrongFocus
                onClicked: panel.form.increaseWidth(panel.longerSide)
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: panel.t("widthSliderHint")
            font.pixelSize: panel.descriptionSize - 1
            font.italic: true
            color: "#9E9E9E"
        }
    }

    Divider {}
    ItemDelegate {
        id: resetRow
        objectName: "resetRow"
        Layout.fillWidth: true
        padding: panel.gap
        focusPolicy: Qt.StrongFocus
        Accessible.name: panel.t("resetToDefaults")
        onClicked: panel.form.resetToDefaults()
        Keys.onSpacePressed: panel.form.resetToDefaults()
        contentItem: RowLayout {
            spacing: panel.gap
            Label { text: "↻"; color: "#FF9800"; font.pixelSize: 22; Layout.preferredWidth: 28; horizontalAlignment: Text.AlignHCenter }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: panel.t("resetToDefaults")
                    color: "#FF9800"
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: panel.t("resetToDefaultsDesc")
                    color: "#757575"
                    font.pixelSize: panel.descriptionSize
                    wrapMode: Text.Wrap
                }
            }
            Label { text: panel.LayoutMirroring.enabled ? "‹" : "›"; font.pixelSize: 22; color: "#9E9E9E" }
        }
    }
    Divider {}

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: panel.gap
        spacing: panel.gap / 2
        RowLayout {
            spacing: panel.gap
            Label { text: "🌐︎"; color: "#3F51B5"; font.pixelSize: 22; Layout.preferredWidth: 28; horizontalAlignment: Text.AlignHCenter }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "languageTitle"
                    text: panel.t("languageSetting")
                    font.pixelSize: panel.titleSize
                    font.weight: Font.Medium
                }
                Label { text: "App Language Setting"; color: "#757575"; font.pixelSize: panel.descriptionSize }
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
