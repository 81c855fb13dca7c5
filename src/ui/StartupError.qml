import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown instead of the game when the player's data cannot be opened: the reason and where the
// files are. Nothing has been changed on disk.
ApplicationWindow {
    id: window
    visible: true
    width: 560
    height: 320
    title: "Zelvar - 泽尔瓦"
    required property string reason
    required property string location

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Label {
            text: "Zelvar cannot open its data / 无法打开游戏数据"
            font.pixelSize: 18
            font.weight: Font.Medium
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        TextArea {
            objectName: "startupErrorText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readOnly: true
            wrapMode: Text.Wrap
            selectByMouse: true
            text: window.reason + "\n\n" + window.location
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: "OK"
            onClicked: Qt.quit()
        }
    }
}
