import QtQuick
import Vantel
import QtQuick.Layouts
import QtQuick.Window

// No iPhone yet: an invitation to plug one in, how the application works, and pairing.
Item {
    id: emptyState

    // Turns true once shown; the circle then breathes and the symbol pulses, while the view is
    // visible in the active window: hidden under the device window, or in a window left in the
    // background, they would redraw the window for nobody, sixty times a second.
    property bool animate: false
    // Left alone, the window rests: after `restAfter` ms without the pointer over it the circle
    // ends its breath and stays still (each breath redraws the whole window, a good share of
    // a core with a software OpenGL), until the pointer comes back or the window is activated.
    property int restAfter: 20000
    property bool awake: true
    readonly property bool breathes: animate && visible && Window.active && awake
    Component.onCompleted: animate = AppBridge.animated
    objectName: "emptyState"

    function wake() {
        awake = true
        rest.restart()
    }
    Timer {
        id: rest
        interval: emptyState.restAfter
        running: emptyState.breathes
        onTriggered: emptyState.awake = false
    }
    // While something animates Qt repeats the last hover every frame: only a move wakes.
    HoverHandler {
        property point last
        onPointChanged: {
            const at = point.scenePosition
            if (at.x === last.x && at.y === last.y) return
            last = at
            emptyState.wake()
        }
    }
    Window.onActiveChanged: if (Window.active) emptyState.wake()

    readonly property var breathing: [0.42, 0, 0.58, 1, 1, 1]

    // Dragging the background moves the window.
    WindowMoveArea { anchors.fill: parent }

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.min(parent.width, 420)
        spacing: 22

        Item { Layout.fillHeight: true }

        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 128
            Layout.preferredHeight: 128

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Theme.withAlpha(Theme.blue, 0.12)
                antialiasing: true
                scale: 0.94

                SequentialAnimation on scale {
                    running: emptyState.breathes
                    loops: Animation.Infinite
                    alwaysRunToEnd: true
                    NumberAnimation {
                        from: 0.94; to: 1.06; duration: 1800
                        easing.type: Easing.Bezier; easing.bezierCurve: emptyState.breathing
                    }
                    NumberAnimation {
                        from: 1.06; to: 0.94; duration: 1800
                        easing.type: Easing.Bezier; easing.bezierCurve: emptyState.breathing
                    }
                }
            }

            SymbolIcon {
                anchors.centerIn: parent
                width: 60
                height: 60
                symbol: "iphone.gen3.radiowaves.left.and.right"
                color: Theme.blue
                gradient: true

                SequentialAnimation on opacity {
                    running: emptyState.breathes
                    loops: Animation.Infinite
                    alwaysRunToEnd: true
                    NumberAnimation { to: 0.45; duration: 900; easing.type: Easing.InOutQuad }
                    NumberAnimation { to: 1; duration: 900; easing.type: Easing.InOutQuad }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            spacing: 8

            Text {
                Layout.fillWidth: true
                text: "Branchez votre iPhone"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.titleSize
                font.bold: true
                color: Theme.primaryText
            }
            Text {
                Layout.fillWidth: true
                text: Typography.layout(accessibleText)
                readonly property string accessibleText: "Avec un câble USB. Déverrouillez-le et touchez « Se fier » s'il le demande."
                Accessible.role: Accessible.StaticText
                Accessible.name: accessibleText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: Theme.secondaryText
            }
        }

        FactsCard {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
        }

        CapsuleButton {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: emptyState.width - 56
            objectName: "pairingButton"
            text: "Associer l'iPhone en Bluetooth…"
            onClicked: AppBridge.showPairing = true
        }

        Item { Layout.fillHeight: true }
    }
}
