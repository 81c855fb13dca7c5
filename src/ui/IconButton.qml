import QtQuick
import QtQuick.Controls

// A flat button showing one symbol, with a tooltip; disabled buttons show the forbidden cursor.
ToolButton {
    id: button
    property string symbol
    property string tip
    property color disabledColor: "#9E9E9E"
    property int symbolSize: 22
    text: symbol
    font.pixelSize: symbolSize
    hoverEnabled: true
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500
    contentItem: Text {
        text: button.symbol
        font.pixelSize: button.symbolSize
        color: button.enabled ? "#424242" : button.disabledColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    HoverHandler { cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor }
}
