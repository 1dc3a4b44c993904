import QtQuick
import Vantel
import QtQuick.Controls.Basic

// A symbol in a 34-point circle that lights up under the pointer; the tooltip adds the
// shortcut, shown in this platform's notation.
AbstractButton {
    id: button
    property string title
    property string symbol
    property string shortcut: ""

    implicitWidth: 34
    implicitHeight: 34
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: title
    Accessible.role: Accessible.Button

    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: shortcut === "" ? title : title + " (" + DeviceBridge.shortcutText(shortcut) + ")"

    background: Rectangle {
        radius: width / 2
        color: Theme.withAlpha(Theme.primaryText, button.hovered ? 0.12 : 0)
        antialiasing: true
        Behavior on color { enabled: AppBridge.animated; ColorAnimation { duration: 200 } }
    }
    contentItem: SymbolIcon {
        symbol: button.symbol
        color: Theme.primaryText
        opacity: button.enabled ? 1 : 0.4
    }
    padding: 8
}
