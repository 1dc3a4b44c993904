pragma Singleton
import QtQuick
import Vantel

// Design values shared by the views; the colours follow the application's appearance.
QtObject {
    readonly property bool dark: AppBridge.darkAppearance

    readonly property color blue: dark ? "#0A84FF" : "#007AFF"
    readonly property color primaryText: dark ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0, 0, 0, 0.85)
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.55) : Qt.rgba(0, 0, 0, 0.5)
    readonly property color backdrop: dark ? Qt.rgba(0.14, 0.14, 0.15, 0.96) : Qt.rgba(0.95, 0.95, 0.96, 0.96)
    readonly property color hairline: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1)
    // The thin material of cards and pills, its outline and its shadow.
    readonly property color material: dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.62)
    readonly property color materialOutline: Qt.rgba(1, 1, 1, 0.14)
    readonly property color materialShadow: Qt.rgba(0, 0, 0, 0.18)
    readonly property color buttonFill: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.06)
    readonly property color buttonPressedFill: dark ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(0, 0, 0, 0.12)

    readonly property int windowRadius: 26
    readonly property int cardRadius: 18
    readonly property int calloutSize: 13
    readonly property int titleSize: 22

    function withAlpha(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }
}
