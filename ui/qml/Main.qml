import QtQuick
import Vantel
import QtQuick.Window

// The main window: frameless and transparent, its whole surface drawn by the views.
Window {
    id: window
    title: "Vantel"
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: 430
    height: 900
    minimumWidth: 240
    minimumHeight: 300
    visible: true

    ContentView {
        anchors.fill: parent
    }
}
