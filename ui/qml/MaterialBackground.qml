import QtQuick
import Vantel

// The thin material of pills, banners and cards: a soft shadow below, the fill and a hairline.
Item {
    id: material
    property real radius: height / 2
    property real shadowBlur: 10
    property real shadowOffset: 4

    SoftShadow {
        anchors.fill: parent
        radius: material.radius
        blur: material.shadowBlur
        offsetY: material.shadowOffset
    }
    Rectangle {
        anchors.fill: parent
        radius: material.radius
        color: Theme.material
        border.width: 0.5
        border.color: Theme.materialOutline
        antialiasing: true
    }
}
