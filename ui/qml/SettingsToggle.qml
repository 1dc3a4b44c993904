import QtQuick
import Vantel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A labelled switch in a settings row.
RowLayout {
    id: row
    property string label
    property bool checked
    signal toggled(bool checked)

    Layout.fillWidth: true
    spacing: 10

    Text {
        Layout.fillWidth: true
        text: Typography.layout(row.label)
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.calloutSize
        color: Theme.primaryText
        Accessible.ignored: true
    }
    Switch {
        id: control
        objectName: row.objectName + "Switch"
        checked: row.checked
        onToggled: row.toggled(checked)
        Accessible.role: Accessible.CheckBox
        Accessible.name: row.label
        Accessible.checkable: true
        Accessible.checked: checked
    }
}
