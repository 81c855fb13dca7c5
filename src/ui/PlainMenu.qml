import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvar

// A pop-up menu on a plain card: the style's own background carries a shadow effect that the
// software renderer does not draw, which left the entries over the page without a ground.
Menu {
    Material.theme: Theme.materialTheme
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: 4
        color: Theme.dialog
        border.color: Theme.cardBorder
    }
}
