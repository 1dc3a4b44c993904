import QtQuick
import Vantel
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window

// The settings: four tabs, each a grouped form. The window takes the height of the tab it
// shows, in one step as the tab changes (the tab bar stays where it is), and the user may
// resize it; on a screen too small for a tab the form scrolls.
Window {
    id: settings
    objectName: "settingsWindow"
    title: "Réglages"
    readonly property size room: WindowPlacement.room(settings)
    readonly property int wantedHeight: tabs.height + 2 * 20 + stack.shownHeight
    width: Math.min(540, room.width)
    height: Math.min(wantedHeight, room.height)
    minimumWidth: Math.min(540, room.width)
    minimumHeight: Math.min(tabs.height + 2 * 20 + 200, room.height)
    maximumWidth: Math.max(minimumWidth, room.width)
    maximumHeight: Math.max(minimumHeight, room.height)
    color: Theme.formBackground
    visible: false
    Component.onCompleted: {
        WindowPlacement.centre(settings)
        visible = true
    }
    // The tabs' rows settle after the window is placed, and may make it taller.
    onHeightChanged: if (visible) WindowPlacement.keepInside(settings)

    signal finished()
    onClosing: finished()
    Shortcut { sequence: "Escape"; onActivated: settings.finished() }

    readonly property var tabTitles: ["Général", "Contrôle", "Vidéo", "À propos"]
    readonly property var tabSymbols: ["gearshape", "cursorarrow.click.2", "video", "info.circle"]

    Rectangle {
        anchors.fill: parent
        color: Theme.formBackground
    }
    Rectangle {
        anchors.top: tabs.bottom
        width: parent.width
        height: 0.5
        color: Theme.hairline
    }

    // A click on a tab replaces the binding above; this keeps the shell able to choose.
    Connections {
        target: AppBridge
        function onSettingsTabChanged() { tabs.currentIndex = AppBridge.settingsTab }
    }

    TabBar {
        id: tabs
        objectName: "settingsTabs"
        anchors.horizontalCenter: parent.horizontalCenter
        width: contentWidth
        height: 58
        spacing: 4
        // Both ways: a click picks the tab, and so can the shell (--show settings:TAB).
        currentIndex: AppBridge.settingsTab
        onCurrentIndexChanged: AppBridge.settingsTab = currentIndex
        background: Item {}
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Réglages"

        Repeater {
            model: 4
            TabButton {
                required property int index
                objectName: "tab" + index
                text: settings.tabTitles[index]
                width: Math.max(implicitWidth, 64)
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                background: Rectangle {
                    radius: 6
                    color: parent.checked ? Theme.buttonFill : "transparent"
                }
                contentItem: Column {
                    spacing: 3
                    SymbolIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 20
                        height: 20
                        symbol: settings.tabSymbols[index]
                        color: parent.parent.checked ? Theme.blue : Theme.secondaryText
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: settings.tabTitles[index]
                        font.pixelSize: Theme.captionSize
                        color: Theme.primaryText
                    }
                }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: stack.height + 2 * 20
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollIndicator.vertical: ScrollIndicator {}

        // Every pane is laid out at the form's width, shown or not: a pane laid out at its
        // own narrow width wraps its notes word by word and claims twice its height, which
        // opened the window far too tall and shrank it at the first click on that tab.
        Item {
            id: stack
            readonly property var panes: [general, control, video, about]
            readonly property Item shown: panes[Math.max(0, Math.min(tabs.currentIndex, panes.length - 1))]
            // The shown pane's height, or more where its rows need more.
            readonly property int shownHeight: Math.ceil(Math.max(shown.paneHeight, shown.implicitHeight))
            x: 20
            y: 20
            width: scroller.width - 2 * 20
            height: Math.max(scroller.height - 2 * 20, shownHeight)

            GeneralSettings {
                id: general
                objectName: "generalSettings"
                width: stack.width
                height: stack.height
                visible: stack.shown === general
            }
            ControlSettings {
                id: control
                objectName: "controlSettings"
                width: stack.width
                height: stack.height
                visible: stack.shown === control
            }
            VideoSettings {
                id: video
                objectName: "videoSettings"
                width: stack.width
                height: stack.height
                visible: stack.shown === video
            }
            AboutView {
                id: about
                objectName: "aboutSettings"
                width: stack.width
                height: stack.height
                visible: stack.shown === about
            }
        }
    }
}
