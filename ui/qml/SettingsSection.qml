import QtQuick
import Vantel
import QtQuick.Layouts

// One section of a grouped form: an optional header above a rounded group of rows.
ColumnLayout {
    id: section
    property string header
    default property alias rows: group.data

    Layout.fillWidth: true
    spacing: 6

    Text {
        visible: section.header !== ""
        Layout.leftMargin: 4
        text: section.header
        font.pixelSize: Theme.calloutSize
        font.weight: Font.DemiBold
        color: Theme.secondaryText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: group.implicitHeight + 20
        radius: 10
        color: Theme.groupFill
        border.width: 0.5
        border.color: Theme.hairline

        ColumnLayout {
            id: group
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
        }
    }
}
