import QtQuick

// The symbol pulse, used as `Pulse on opacity`: a slow fade out and back while running,
// always ending fully opaque.
SequentialAnimation {
    loops: Animation.Infinite
    alwaysRunToEnd: true
    NumberAnimation { to: 0.4; duration: 700; easing.type: Easing.InOutQuad }
    NumberAnimation { to: 1; duration: 700; easing.type: Easing.InOutQuad }
}
