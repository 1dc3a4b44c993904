import QtQuick
import Vantel

// The window's content: the selected iPhone's device window, or without one the empty state
// over the window backdrop, in the window's rounded shape.
Item {
    id: content
    property WindowController controller
    readonly property Item deviceWindow: deviceLoader.item
    signal menuRequested(Item anchor, real x, real y)
    signal settingsRequested()

    Item {
        id: emptyState
        anchors.fill: parent
        visible: opacity > 0
        opacity: DeviceBridge.present ? 0 : 1
        Behavior on opacity { enabled: AppBridge.animated; NumberAnimation { duration: 420; easing.type: Easing.OutCubic } }

        WindowBackdrop {
            anchors.fill: parent
            radius: Theme.windowRadius
        }

        EmptyStateView {
            anchors.fill: parent
        }

        HoverHandler { id: emptyHover }

        EmptyStateStrip {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            hovering: emptyHover.hovered
            controller: content.controller
            onSettingsRequested: content.settingsRequested()
            onAboutRequested: {
                AppBridge.settingsTab = 3
                content.settingsRequested()
            }
        }
    }

    Loader {
        id: deviceLoader
        anchors.fill: parent
        active: DeviceBridge.present
        sourceComponent: DeviceWindow {
            controller: content.controller
            opacity: 0
            scale: 0.98
            Component.onCompleted: { opacity = 1; scale = 1 }
            Behavior on opacity { enabled: AppBridge.animated; NumberAnimation { duration: 420; easing.type: Easing.OutCubic } }
            Behavior on scale { enabled: AppBridge.animated; NumberAnimation { duration: 420; easing.type: Easing.OutCubic } }
            onMenuRequested: (anchor, x, y) => content.menuRequested(anchor, x, y)
            onSettingsRequested: content.settingsRequested()
        }
    }

    // Settings that will not outlive the run, or a settings file set aside: said over either
    // view until the user clicks it away.
    Toast {
        id: settingsNotice
        objectName: "settingsNotice"
        lasting: true
        z: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 84
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 24, 380)
        function refresh() {
            if (SettingsBridge.storeProblem !== "") show(SettingsBridge.storeProblem)
            else opacity = 0
        }
        Component.onCompleted: refresh()
        Connections {
            target: SettingsBridge
            function onStoreProblemChanged() { settingsNotice.refresh() }
        }
    }
}
