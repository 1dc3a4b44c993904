import QtQuick
import Vantel
import QtQuick.Layouts

// The small explanation under a settings row.
Text {
    property color tint: Theme.secondaryText
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    font.pixelSize: Theme.captionSize
    color: tint
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
