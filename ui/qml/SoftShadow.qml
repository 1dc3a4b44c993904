import QtQuick
import Vantel

// A blurred rounded shadow under a shape, built from stacked translucent outlines: the
// layers add up to the shadow's colour at the centre and fade out over `blur` points.
Item {
    id: shadow
    property real radius: 0
    property real blur: 10
    property real offsetY: 0
    property color color: Theme.materialShadow

    readonly property int layers: 8
    readonly property real layerAlpha: 1 - Math.pow(1 - color.a, 1 / layers)

    Repeater {
        model: shadow.layers
        Rectangle {
            readonly property real spread: shadow.blur * (index + 0.5) / shadow.layers - shadow.blur / 2
            x: -spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: Math.max(0, shadow.radius + spread)
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.layerAlpha)
            antialiasing: true
        }
    }
}
