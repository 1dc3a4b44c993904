import QtQuick
import Vantel
import QtQuick.Controls.Basic

// A bordered button in a capsule, large control size; `small` and `prominent` give the small
// tinted capsule of banners and pills. A label too long for the width wraps rather than being
// cut, so its whole text stays on screen.
Button {
    id: button
    property bool prominent: false
    property bool small: false
    // Red for destructive actions.
    property color labelColor: prominent ? "white" : Theme.primaryText

    readonly property real minimumHeight: small ? 22 : 34
    implicitHeight: Math.max(minimumHeight, label.implicitHeight + topPadding + bottomPadding)
    topPadding: small ? 3 : 6
    bottomPadding: small ? 3 : 6
    leftPadding: small ? 10 : 20
    rightPadding: small ? 10 : 20
    font.pixelSize: small ? Theme.captionSize + 1 : Theme.calloutSize + 1
    font.weight: small ? Font.DemiBold : Font.Medium

    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Text {
        id: label
        text: Typography.layout(button.text)
        font: button.font
        color: button.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        opacity: button.enabled ? 1 : 0.4
    }

    background: Rectangle {
        radius: Math.min(height / 2, button.minimumHeight / 2 + 4)
        color: button.prominent ? (button.down ? Qt.darker(Theme.blue, 1.15) : Theme.blue)
                                : (button.down ? Theme.buttonPressedFill : Theme.buttonFill)
        border.width: button.prominent ? 0 : 0.5
        border.color: Theme.hairline
        antialiasing: true
        opacity: button.enabled ? 1 : 0.5
    }
}
