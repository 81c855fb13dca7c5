import QtQuick
import QtQuick.Controls
import Zelvar

// One seven-segment counter with its tooltip, and optional buttons before and after it.
Row {
    id: item
    property string tip
    property int value
    property int digits: 3
    // Lit, unlit and background colours ({lit, unlit, background}).
    property var colours: ({})
    property color litColor: colours.lit
    property color unlitColor: colours.unlit
    property color backgroundColor: colours.background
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
        Accessible.name: item.tip
    }
}
