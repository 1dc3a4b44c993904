import QtQuick
import Vantel
import QtQuick.Controls.Basic
import QtQuick.Window

// The strip above the screen: the window's own buttons, the device name (a menu with two or
// more iPhones), the grabber, the device commands and the status indicator's slot.
Item {
    id: strip
    property bool hovering: false
    property WindowController controller
    // Where the status indicator goes.
    readonly property alias statusSlot: statusSlot
    // What the window buttons, the spacer beside them and the commands leave, in this order of
    // need: first to the status indicator, then to the device name. A narrow window (a small
    // screen, a large scale) keeps its buttons.
    readonly property real flexibleRoom: Math.max(0, strip.width - 24 - leftSlot.width - commandsButton.width
                                                     - rightSlot.width - 4 - 5 * 8)
    readonly property real statusRoom: flexibleRoom
    signal menuRequested(Item anchor, real x, real y)

    implicitHeight: 38

    WindowMoveArea { anchors.fill: parent }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => strip.menuRequested(strip, point.position.x, point.position.y)
    }

    Rectangle {
        id: grabber
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 44
        height: 5
        radius: height / 2
        color: Theme.withAlpha(Theme.secondaryText, strip.hovering ? 0.55 : 0)
        antialiasing: true
        Behavior on color { enabled: AppBridge.animated; ColorAnimation { duration: 280 } }
    }

    // While the screen is recorded: a red dot and the time it has run, in the middle of the
    // strip, over the grabber, whether or not the pointer is over the window.
    Rectangle {
        id: recordingSign
        objectName: "recordingSign"
        visible: DeviceBridge.recording
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 2
        z: 1
        width: recordingRow.implicitWidth + 14
        height: 20
        radius: height / 2
        color: Theme.withAlpha("#000000", 0.55)
        Accessible.role: Accessible.StaticText
        Accessible.name: "Enregistrement en cours " + recordingTime.text
        Row {
            id: recordingRow
            anchors.centerIn: parent
            spacing: 5
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: "#ff3b30"
            }
            Text {
                id: recordingTime
                objectName: "recordingTime"
                anchors.verticalCenter: parent.verticalCenter
                text: DeviceBridge.recording ? DeviceBridge.recordingElapsed() : ""
                font.pixelSize: Theme.textSize(11)
                font.weight: Font.DemiBold
                color: "white"
            }
        }
        Timer {
            interval: 250
            repeat: true
            running: DeviceBridge.recording
            triggeredOnStart: true
            onTriggered: recordingTime.text = DeviceBridge.recordingElapsed()
        }
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 4
        spacing: 8

        // The desktop's left-hand window buttons, if any, in a slot of fixed width.
        Item {
            id: leftSlot
            // The spacer gives way when the window is narrow.
            width: strip.width >= 400 ? Math.max(64, leftButtons.slotWidth) : leftButtons.slotWidth
            visible: width > 0
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            WindowButtons {
                id: leftButtons
                objectName: "leftWindowButtons"
                leftSide: true
                anchors.verticalCenter: parent.verticalCenter
                shown: strip.controller !== null && strip.controller.trafficLightsVisible
                controller: strip.controller
            }
        }

        Item {
            id: nameArea
            objectName: "deviceNameArea"
            anchors.verticalCenter: parent.verticalCenter
            readonly property real naturalWidth: DeviceBridge.deviceNames.length >= 2 ? deviceMenuButton.implicitWidth
                                                                                     : nameText.implicitWidth + 18
            readonly property real room: strip.flexibleRoom - statusSlot.width - 8
            // Left out rather than cut to a letter or two.
            width: room >= 48 ? Math.min(naturalWidth, room) : 0
            visible: width > 0
            height: 22
            opacity: strip.hovering ? 1 : 0
            Behavior on opacity { enabled: AppBridge.animated; NumberAnimation { duration: 280 } }

            Item {
                id: namePill
                visible: DeviceBridge.deviceNames.length < 2
                width: nameArea.width
                height: nameText.implicitHeight + 6
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: DeviceBridge.name
                PillBackground { anchors.fill: parent }
                Text {
                    id: nameText
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 18)
                    text: DeviceBridge.name
                    font.pixelSize: Theme.textSize(12)
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                    elide: Text.ElideRight
                }
            }

            AbstractButton {
                id: deviceMenuButton
                visible: DeviceBridge.deviceNames.length >= 2
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: menuLabel.implicitWidth + 8
                width: nameArea.width
                implicitHeight: 22
                focusPolicy: Qt.NoFocus
                Accessible.name: "Choisir l'iPhone"
                Accessible.role: Accessible.ButtonMenu
                contentItem: Text {
                    id: menuLabel
                    text: DeviceBridge.name + "  ▾"
                    elide: Text.ElideMiddle
                    font.pixelSize: Theme.textSize(12)
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {}
                onClicked: devicesMenu.popup(deviceMenuButton, 0, deviceMenuButton.height)

                FittedMenu {
                    id: devicesMenu
                    Repeater {
                        model: DeviceBridge.deviceNames
                        MenuItem {
                            required property string modelData
                            required property int index
                            text: modelData
                            onTriggered: DeviceBridge.selectDevice(index)
                        }
                    }
                }
            }
        }

        AbstractButton {
            id: commandsButton
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            focusPolicy: Qt.NoFocus
            opacity: strip.hovering ? 1 : 0
            enabled: strip.hovering
            Accessible.name: "Appareil"
            Accessible.role: Accessible.ButtonMenu
            background: Item {}
            contentItem: Text {
                text: "⋯"
                font.pixelSize: Theme.textSize(15)
                color: Theme.primaryText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: strip.menuRequested(commandsButton, 0, commandsButton.height)
        }

        Item {
            // The gaps between the items that show: hidden ones take none.
            readonly property int gaps: (leftSlot.visible ? 1 : 0) + (nameArea.visible ? 1 : 0) + 3
            width: Math.max(4, strip.width - 24 - leftSlot.width - nameArea.width - commandsButton.width - statusSlot.width
                               - rightSlot.width - gaps * 8)
            height: 1
        }

        Item {
            id: statusSlot
            objectName: "statusIndicatorSlot"
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: 22
        }

        // The desktop's right-hand window buttons (GNOME's and KDE's default side).
        Item {
            id: rightSlot
            width: rightButtons.slotWidth
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            WindowButtons {
                id: rightButtons
                objectName: "rightWindowButtons"
                leftSide: false
                anchors.verticalCenter: parent.verticalCenter
                shown: strip.controller !== null && strip.controller.trafficLightsVisible
                controller: strip.controller
            }
        }
    }
}
