import QtQuick
import QtQuick.Controls
import Zelvar

// One seven-segment counter with its tooltip, and optional buttons before and after it.
Row {
    id: item
    property string tip
    property int value
    property int digits: 3
    property color litColor
    property color unlitColor
    property color backgroundColor
    property alias display: display
    spacing: 0

    SegmentDisplay {
        id: display
        anchors.verticalCenter: parent.verticalCenter
        value: item.value
        digits: item.digits
        litColor: item.litColor
        unlitColor: item.unlitColor
        backgroundColor: item.backgroundColor
        width: implicitWidth
        height: implicitHeight
        HoverHandler { id: hover }
        TapHandler { id: tap; onTapped: tapTip.visible = true }
        ToolTip.visible: hover.hovered
        ToolTip.text: item.tip
        ToolTip { id: tapTip; text: item.tip; timeout: 2000 }
    }
}
