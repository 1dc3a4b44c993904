import QtQuick
import Vantel

// Without a session: the empty state over the window backdrop, in the window's rounded shape.
Item {
    id: content

    WindowBackdrop {
        anchors.fill: parent
        radius: Theme.windowRadius
    }

    EmptyStateView {
        anchors.fill: parent
    }
}
