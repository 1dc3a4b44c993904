import QtQuick
import Vantel
import QtQuick.Window

// The selected iPhone: title strip, the screen in its frame, the tool capsule. The screen's
// size is the video fitted into the window less its chrome; the window controller sizes and
// turns the window from the video's size.
Item {
    id: deviceWindow
    property WindowController controller
    property bool hovering: false
    signal menuRequested(Item anchor, real x, real y)
    signal settingsRequested()

    // Before the first frame the window lays itself out for a portrait phone.
    readonly property size videoSize: DeviceBridge.videoSize.width > 0 && DeviceBridge.videoSize.height > 0
                                      ? DeviceBridge.videoSize : Qt.size(1179, 2556)
    readonly property size screenSize: fitted(videoSize, width - 36, height - 104)
    readonly property alias screen: frame.screen
    readonly property alias statusSlot: titleStrip.statusSlot
    readonly property alias bannerSlot: frame.bannerSlot

    function fitted(video, width, height) {
        if (video.width <= 0 || video.height <= 0 || width <= 0 || height <= 0) return Qt.size(0, 0)
        const scale = Math.min(width / video.width, height / video.height)
        return Qt.size(Math.round(video.width * scale), Math.round(video.height * scale))
    }

    // The session's size as last passed on (not a binding: it must lag behind by one change).
    property size lastVideoSize

    Component.onCompleted: {
        lastVideoSize = DeviceBridge.videoSize
        if (controller) controller.videoSizeChanged(Qt.size(0, 0), videoSize)
        frame.screen.forceActiveFocus()
    }
    Connections {
        target: DeviceBridge
        function onStateChanged() {
            const now = DeviceBridge.videoSize
            // A copy: a value-type property read is a live reference to it.
            const before = Qt.size(deviceWindow.lastVideoSize.width, deviceWindow.lastVideoSize.height)
            if (now.width === before.width && now.height === before.height) return
            deviceWindow.lastVideoSize = now
            if (deviceWindow.controller) deviceWindow.controller.videoSizeChanged(before, now)
        }
    }

    // Whether the mouse and keyboard drive the phone, from the session's control state.
    ControlStatus {
        id: controlStatus
        control: DeviceBridge.control
        message: DeviceBridge.controlMessage
        calibrating: DeviceBridge.calibrating
        mode: DeviceBridge.bluetoothChannel ? "bluetooth" : "webDriverAgent"
        onPairRequested: AppBridge.showPairing = true
        onRetryRequested: DeviceBridge.retryControl()
    }

    StatusPill {
        parent: deviceWindow.statusSlot
        anchors.verticalCenter: parent.verticalCenter
        maximumWidth: titleStrip.statusRoom
        status: controlStatus
    }

    PerformanceReadout {
        parent: deviceWindow.screen
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        // Below the messages, which take up to three lines from 54 points down.
        anchors.topMargin: 130
    }

    // The slot itself shows only on the Bluetooth channel.
    ControlBanner {
        parent: deviceWindow.bannerSlot
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        status: controlStatus
        nudge: DeviceBridge.bannerNudge
    }

    // Where the desktop composites, the window would be see-through around the phone, and the
    // chrome's dark glyphs would vanish over a dark desktop: it sits on the window's backdrop.
    WindowBackdrop {
        objectName: "deviceBackdrop"
        anchors.fill: parent
        radius: Theme.windowRadius
    }

    // Dragging the window's background moves it; the screen keeps its own presses.
    WindowMoveArea { anchors.fill: parent }

    // Over the window's chrome or over the phone's screen.
    HoverHandler { id: windowHover }
    readonly property bool pointerInside: windowHover.hovered || frame.screenHovered
    onPointerInsideChanged: {
        hovering = pointerInside
        if (controller) controller.setTrafficLights(pointerInside)
    }

    Column {
        anchors.fill: parent

        TitleStrip {
            id: titleStrip
            width: parent.width
            height: 38
            hovering: deviceWindow.hovering
            controller: deviceWindow.controller
            onMenuRequested: (anchor, x, y) => deviceWindow.menuRequested(anchor, x, y)
        }

        ScreenFrame {
            id: frame
            width: parent.width
            height: Math.max(0, parent.height - 38 - 66)
            screenSize: deviceWindow.screenSize
        }

        Item {
            width: parent.width
            height: 66
            ToolCapsule {
                anchors.centerIn: parent
                maximumWidth: parent.width - 16
                emphasized: deviceWindow.hovering
                onMenuRequested: (anchor, x, y) => deviceWindow.menuRequested(anchor, x, y)
                onSettingsRequested: deviceWindow.settingsRequested()
            }
        }
    }
}
