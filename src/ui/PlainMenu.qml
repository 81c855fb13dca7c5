import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvar

// A pop-up menu on a plain card: the style's own background carries a shadow effect that the
// software renderer does not draw, which left the entries over the page without a ground. It is
// as wide as its widest entry (no entry is cut), and mirrored for a right-to-left language: a
// pop-up lies outside the page and does not inherit its mirroring, so its list is mirrored
// here, with its entries.
Menu {
    id: menu
    property bool rightToLeft: false
    Material.theme: Theme.materialTheme
    function mirror() {
        if (!contentItem) return
        contentItem.LayoutMirroring.enabled = rightToLeft
        contentItem.LayoutMirroring.childrenInherit = true
    }
    onRightToLeftChanged: mirror()
    onContentItemChanged: mirror()
    Component.onCompleted: mirror()
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible) widest = Math.max(widest, item.implicitWidth)
        }
        return Math.max(200, widest + leftPadding + rightPadding)
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: 4
        color: Theme.dialog
        border.color: Theme.cardBorder
    }
}
