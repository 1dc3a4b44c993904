import QtQuick
import Vantel

// The floating pill style: thin material with a hairline and a soft shadow, in the given shape.
Item {
    id: pill
    property real radius: height / 2

    SoftShadow {
        anchors.fill: parent
        radius: pill.radius
        blur: 10
        offsetY: 4
    }
    Rectangle {
        anchors.fill: parent
        radius: pill.radius
        // Floating over whatever lies behind the window, so more opaque than the cards' material.
        color: Theme.dark ? Qt.rgba(0.17, 0.17, 0.18, 0.88) : Qt.rgba(0.98, 0.98, 0.98, 0.88)
        border.width: 0.5
        border.color: Theme.materialOutline
        antialiasing: true
    }
}
