import QtQuick
import Vantel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A settings text field with its label; every edit is written at once.
RowLayout {
    id: row
    property string label
    property string placeholder
    property string value
    signal edited(string text)

    Layout.fillWidth: true
    spacing: 10
    Text {
        text: row.label
        font.pixelSize: Theme.calloutSize
        color: Theme.primaryText
        Accessible.ignored: true
    }
    TextField {
        Layout.fillWidth: true
        text: row.value
        placeholderText: row.placeholder
        font.pixelSize: Theme.calloutSize
        onTextEdited: row.edited(text)
        Accessible.role: Accessible.EditableText
        Accessible.name: row.label
    }
}
