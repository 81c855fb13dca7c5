import QtQuick
import QtQuick.Controls.impl

// One monochrome mark (icons/SHAPE.png, a black shape on a transparent ground) in a colour.
IconImage {
    id: mark
    property string shape
    property int size: 20
    source: shape.length > 0 ? "qrc:/Zelvar/icons/" + shape + ".png" : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    fillMode: Image.PreserveAspectFit
}
