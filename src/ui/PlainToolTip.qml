import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tool tip whose text may hold a server's or another player's texts: never read as markup.
ToolTip {
    id: tip
    contentItem: Text {
        objectName: "plainToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.Material.foreground
    }
}
