import QtQuick
import Vantel
import QtQuick.Controls.Basic as Controls
import QtQuick.Window

// The tool capsule under the screen: home, lock, volume (Bluetooth only), screenshot, the
// rotation menu and the settings link. Dimmed unless the pointer is over the window.
Item {
    id: capsule
    objectName: "toolCapsule"
    property bool emphasized: false
    // A narrower window shrinks the whole capsule: every tool stays within reach.
    property real maximumWidth: Infinity
    signal menuRequested(Item anchor, real x, real y)
    signal settingsRequested()

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 8
    opacity: emphasized ? 1 : 0.55
    scale: (emphasized ? 1 : 0.97) * Math.min(1, maximumWidth / implicitWidth)
    Behavior on opacity { enabled: AppBridge.animated; NumberAnimation { duration: 280 } }
    Behavior on scale { enabled: AppBridge.animated; NumberAnimation { duration: 280 } }

    PillBackground { anchors.fill: parent }

    WindowMoveArea { anchors.fill: parent }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => capsule.menuRequested(capsule, point.position.x, point.position.y)
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2

        ToolButton {
            title: "Écran d'accueil"; symbol: "house"; shortcut: "Ctrl+Shift+H"
            onClicked: DeviceBridge.home()
        }
        ToolButton {
            title: "Verrouiller"; symbol: "lock"; shortcut: "Ctrl+L"
            onClicked: DeviceBridge.lock()
        }
        ToolButton {
            visible: DeviceBridge.bluetoothChannel
            title: "Baisser le volume"; symbol: "speaker.wave.1"
            onClicked: DeviceBridge.volumeDown()
        }
        ToolButton {
            visible: DeviceBridge.bluetoothChannel
            title: "Monter le volume"; symbol: "speaker.wave.3"
            onClicked: DeviceBridge.volumeUp()
        }
        ToolButton {
            title: "Capture d'écran"; symbol: "camera"; shortcut: "Ctrl+S"
            onClicked: DeviceBridge.screenshot()
        }
        ToolButton {
            id: rotation
            title: "Orientation"
            symbol: DeviceBridge.videoSize.width > DeviceBridge.videoSize.height
                    ? "rectangle.landscape.rotate" : "rectangle.portrait.rotate"
            onClicked: rotationMenu.popup(rotation, 0, rotation.height)

            FittedMenu {
                id: rotationMenu
                objectName: "orientationMenu"
                Controls.MenuItem {
                    text: "Recalibrer le pointeur (" + DeviceBridge.shortcutText("Ctrl+R") + ")"
                    enabled: DeviceBridge.bluetoothChannel
                    onTriggered: DeviceBridge.recalibrate()
                }
                Controls.MenuItem {
                    text: "Tourner le pointeur d'un quart de tour"
                    onTriggered: DeviceBridge.rotatePointer()
                }
                Controls.MenuSeparator {}
                Controls.MenuItem {
                    text: "Faire pivoter la fenêtre avec l'iPhone"
                    checkable: true
                    checked: DeviceBridge.followRotation
                    onToggled: DeviceBridge.followRotation = checked
                }
            }
        }
        ToolButton {
            // The settings link: its tooltip is the whole text, shortcut included.
            title: "Réglages (" + DeviceBridge.shortcutText("Ctrl+,") + ")"
            symbol: "gearshape"
            Accessible.name: "Réglages"
            onClicked: capsule.settingsRequested()
        }
    }
}
