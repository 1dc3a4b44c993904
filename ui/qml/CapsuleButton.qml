import QtQuick
import Vantel
import QtQuick.Controls.Basic

// A bordered button in a capsule, large control size.
Button {
    id: button
    implicitHeight: 34
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: Theme.calloutSize + 1
    font.weight: Font.Medium

    contentItem: Text {
        text: button.text
        font: button.font
        color: Theme.primaryText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: height / 2
        color: button.down ? Theme.buttonPressedFill : Theme.buttonFill
        border.width: 0.5
        border.color: Theme.hairline
        antialiasing: true
    }
}
