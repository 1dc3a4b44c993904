import QtQuick
import Vantel

// Stands for the platform's under-window material: a translucent surface with a hairline.
Rectangle {
    color: Theme.backdrop
    border.width: 0.5
    border.color: Theme.hairline
    antialiasing: true
}
