import QtQuick
import Vantel
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window

// Guides the user through associating an iPhone: opens the two-minute pairing window when
// shown, the steps on the iPhone, a live countdown, and success from the Bluetooth status.
// A modal window over the main one, since the sheet is wider than the narrowest main window.
Window {
    id: sheet
    objectName: "pairingSheet"
    title: "Associer l'iPhone"
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    // Never taller than the screen's room (200 % scaling), centred on it.
    readonly property size room: WindowPlacement.room(sheet)
    width: 500
    minimumWidth: 500
    maximumWidth: 500
    color: Theme.formBackground
    visible: false

    // Exactly as tall as its content, which grows and shrinks with the state. A window manager
    // holds a window to the limits it last heard, and refuses a size past them: so the limits
    // move before the size, on the side the size goes (bound to the height, they came after it,
    // and the sheet kept its old height over a taller content).
    readonly property int fittedHeight: Math.min(Math.ceil(column.implicitHeight), room.height)
    onFittedHeightChanged: fit()
    function fit() {
        if (fittedHeight > maximumHeight) {
            maximumHeight = fittedHeight
            minimumHeight = fittedHeight
        } else {
            minimumHeight = fittedHeight
            maximumHeight = fittedHeight
        }
        height = fittedHeight
    }

    // Closing never touches the pairing window: it runs out by itself.
    signal finished()
    onClosing: finished()

    PairingSheetState { id: state }
    Component.onCompleted: {
        fit()
        WindowPlacement.centre(sheet)
        visible = true
        state.open()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: sheet.finished()
    }
    Shortcut {
        sequence: "Escape"
        onActivated: sheet.finished()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.formBackground
    }

    ColumnLayout {
        id: column
        objectName: "pairingContent"
        width: parent.width
        spacing: 0

        // Header
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 28
            spacing: 10

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 64
                height: 64
                radius: 32
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.lighter(Theme.blue, 1.25) }
                    GradientStop { position: 1; color: Theme.blue }
                }
                SymbolIcon {
                    id: headerSymbol
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    symbol: state.symbol
                    color: "white"
                    Pulse on opacity { running: !state.paired && state.windowOpen && AppBridge.animated }
                }
                Accessible.ignored: true
            }
            Text {
                objectName: "pairingTitle"
                Layout.alignment: Qt.AlignHCenter
                text: state.title
                font.pixelSize: Theme.textSize(20)
                font.bold: true
                color: Theme.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 26
                Layout.rightMargin: 26
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: Typography.layout("Une seule fois. Rien à installer sur l'iPhone, aucun compte développeur.")
                font.pixelSize: Theme.calloutSize
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: "Une seule fois. Rien à installer sur l'iPhone, aucun compte développeur."
            }
        }

        // Steps
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.rightMargin: 26
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            spacing: 14

            Repeater {
                model: state.steps
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.accessibleLabel

                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        width: 30
                        height: 30
                        radius: 15
                        color: modelData.done ? Theme.green : Theme.quaternaryFill
                        Behavior on color { enabled: AppBridge.animated; ColorAnimation { duration: Theme.springDuration } }
                        SymbolIcon {
                            anchors.centerIn: parent
                            width: 15
                            height: 15
                            symbol: modelData.done ? "checkmark" : modelData.symbol
                            color: modelData.done ? "white" : Theme.primaryText
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: Typography.layout(modelData.title)
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.calloutSize
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                            Accessible.ignored: true
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Typography.layout(modelData.detail)
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.captionSize + 1
                            color: Theme.secondaryText
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }

        // Status row
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.rightMargin: 26
            implicitHeight: statusRow.implicitHeight + 24

            MaterialBackground { anchors.fill: parent; radius: 12 }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.withAlpha(Theme.green, 0.18)
                visible: state.paired
            }

            RowLayout {
                id: statusRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10

                SymbolIcon {
                    visible: state.statusRow !== "countdown"
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    symbol: state.paired ? "checkmark.circle.fill"
                          : state.statusRow === "unavailable" ? "exclamationmark.triangle" : "clock.badge.xmark"
                    color: state.paired ? Theme.green : state.statusRow === "unavailable" ? Theme.orange : Theme.secondaryText
                }
                BusyIndicator {
                    visible: state.statusRow === "countdown"
                    running: visible && AppBridge.animated
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                Text {
                    objectName: "pairingStatus"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.calloutSize
                    color: Theme.primaryText
                    text: Typography.layout(state.statusRow === "paired"
                          ? "C'est prêt : cliquez et tapez sur l'écran de l'iPhone dans la fenêtre."
                          : state.statusRow === "countdown" ? state.countdownText
                          : state.statusRow === "unavailable" ? state.unavailableText
                                                              : "Fenêtre d'association fermée.")
                    // The countdown is read out as it changes.
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
                CapsuleButton {
                    objectName: "reopenButton"
                    visible: state.statusRow === "closed"
                    small: true
                    text: "Rouvrir 2 minutes"
                    onClicked: state.open()
                }
            }
        }

        // Buttons
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 10
            Item { Layout.fillWidth: true }
            CapsuleButton {
                objectName: "stopButton"
                visible: state.showsStop
                text: "Arrêter l'association"
                onClicked: {
                    state.stop()
                    sheet.finished()
                }
            }
            CapsuleButton {
                objectName: "closeButton"
                prominent: true
                text: state.closeLabel
                onClicked: sheet.finished()
            }
        }
    }
}
