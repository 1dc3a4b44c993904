import QtQuick
import Vantel
import QtQuick.Layouts

// One fact: the symbol in blue in a 22-point column, then the text, wrapping.
RowLayout {
    id: row
    property string symbol
    property string text

    spacing: 8

    Item {
        Layout.preferredWidth: 22
        Layout.preferredHeight: 18
        Layout.alignment: Qt.AlignTop
        SymbolIcon {
            anchors.centerIn: parent
            width: 17
            height: 17
            symbol: row.symbol
            color: Theme.blue
        }
    }

    Text {
        Layout.fillWidth: true
        text: Typography.layout(row.text)
        Accessible.role: Accessible.StaticText
        Accessible.name: row.text
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.calloutSize
        color: Theme.primaryText
        lineHeight: 1.1
    }
}
