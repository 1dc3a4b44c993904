import QtQuick
import QtQuick.Window

// The window has no frame: its edges and corners start the system's resize.
Item {
    id: resizer
    readonly property int grip: 5

    component Edge: MouseArea {
        property int edges: 0
        onPressed: resizer.Window.window.startSystemResize(edges)
    }

    Edge { edges: Qt.LeftEdge; x: 0; y: grip; width: grip; height: parent.height - 2 * grip; cursorShape: Qt.SizeHorCursor }
    Edge { edges: Qt.RightEdge; x: parent.width - grip; y: grip; width: grip; height: parent.height - 2 * grip; cursorShape: Qt.SizeHorCursor }
    Edge { edges: Qt.TopEdge; x: grip; y: 0; width: parent.width - 2 * grip; height: grip; cursorShape: Qt.SizeVerCursor }
    Edge { edges: Qt.BottomEdge; x: grip; y: parent.height - grip; width: parent.width - 2 * grip; height: grip; cursorShape: Qt.SizeVerCursor }
    Edge { edges: Qt.TopEdge | Qt.LeftEdge; x: 0; y: 0; width: grip; height: grip; cursorShape: Qt.SizeFDiagCursor }
    Edge { edges: Qt.BottomEdge | Qt.RightEdge; x: parent.width - grip; y: parent.height - grip; width: grip; height: grip; cursorShape: Qt.SizeFDiagCursor }
    Edge { edges: Qt.TopEdge | Qt.RightEdge; x: parent.width - grip; y: 0; width: grip; height: grip; cursorShape: Qt.SizeBDiagCursor }
    Edge { edges: Qt.BottomEdge | Qt.LeftEdge; x: 0; y: parent.height - grip; width: grip; height: grip; cursorShape: Qt.SizeBDiagCursor }
}
