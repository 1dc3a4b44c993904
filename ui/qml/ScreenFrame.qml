import QtQuick
import Vantel
import QtQuick.Window

// The phone's screen in a thin black bezel: corner radius 0.145 of the shorter side, a 5-point
// bezel with a light inner edge and a shadow; the overlay over the picture, and on the
// Bluetooth channel the control banner's slot at the bottom.
Item {
    id: frame
    // The screen's size in the window, in points.
    property size screenSize: Qt.size(0, 0)
    readonly property real radius: Math.min(screenSize.width, screenSize.height) * 0.145
    readonly property real bezel: 5
    readonly property alias screen: screen
    // The screen takes the hover events for the phone, and this Qt then keeps them from the
    // window's own hover handler: the screen says itself when the pointer is over it.
    readonly property bool screenHovered: screenHover.hovered
    readonly property alias bannerSlot: bannerSlot

    Item {
        id: bezelArea
        anchors.centerIn: parent
        width: frame.screenSize.width + 2 * frame.bezel
        height: frame.screenSize.height + 2 * frame.bezel
        Behavior on width { enabled: AppBridge.animated; SpringAnimation { spring: 3; damping: 0.4 } }
        Behavior on height { enabled: AppBridge.animated; SpringAnimation { spring: 3; damping: 0.4 } }
        Accessible.ignored: true

        // Drawn once into a texture: its stacked outlines lie under the live picture, and
        // the software renderer would otherwise paint them again for every frame.
        Item {
            // The texture must hold the shadow's blur and offset beyond the bezel.
            anchors.fill: parent
            anchors.margins: -26
            layer.enabled: true
            SoftShadow {
                anchors.fill: parent
                anchors.margins: 26
                radius: frame.radius + frame.bezel
                blur: 18
                offsetY: 8
                color: Qt.rgba(0, 0, 0, 0.35)
            }
        }
        // The inner edge: a hairline lit from the top-left corner.
        Rectangle {
            objectName: "bezel"
            anchors.fill: parent
            radius: frame.radius + frame.bezel
            antialiasing: true
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.38) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.08) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.22) }
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: frame.radius + frame.bezel - 1
            color: "black"
            antialiasing: true
        }
        WindowMoveArea { anchors.fill: parent }
    }

    DeviceScreen {
        id: screen
        objectName: "deviceScreen"
        anchors.centerIn: parent
        width: frame.screenSize.width
        height: frame.screenSize.height
        cornerRadius: frame.radius
        sendsDesktopShortcuts: SettingsBridge.desktopShortcutsToPhone
        focus: true
        Accessible.name: "Écran de " + DeviceBridge.name
        Accessible.role: Accessible.Graphic
        HoverHandler { id: screenHover }
    }

    ScreenOverlay {
        anchors.fill: screen
        radius: frame.radius
    }

    Item {
        id: bannerSlot
        objectName: "controlBannerSlot"
        anchors.fill: screen
        visible: DeviceBridge.bluetoothChannel
    }
}
