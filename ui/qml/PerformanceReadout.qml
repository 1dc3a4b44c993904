import QtQuick
import Vantel

// The frame rate and the decoder's counters in small type over the top of the screen, below
// where the messages show; shown from the menu, and only while the picture is live.
Item {
    id: readout
    objectName: "performanceReadout"
    visible: DeviceBridge.showPerformance && DeviceBridge.videoState === "live" && DeviceBridge.performance !== ""
    width: Math.min(parent ? parent.width - 24 : 0, label.implicitWidth + 20)
    height: label.implicitHeight + 10
    Accessible.role: Accessible.StaticText
    Accessible.name: DeviceBridge.performance

    PillBackground { anchors.fill: parent; radius: 10; opacity: 0.9 }
    Text {
        id: label
        objectName: "performanceText"
        anchors.centerIn: parent
        width: parent.width - 20
        text: DeviceBridge.performance
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
