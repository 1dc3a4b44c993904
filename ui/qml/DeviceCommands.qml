import QtQuick
import Vantel
import QtQuick.Controls.Basic

// The "Appareil" commands: a menu the window opens (right click on the title strip or the
// capsule, or the strip's menu button) and the keyboard shortcuts, Ctrl standing for the
// Mac's Command. Commands that act on the iPhone do nothing without one.
Item {
    id: commands
    signal settingsRequested()

    function popup(anchor, x, y) { menu.popup(anchor, x, y) }

    component Command: MenuItem {
        id: item
        property string keys: ""
        // The label on the left, the keys in a column on the right, clear of the menu's edge.
        contentItem: Item {
            implicitWidth: label.implicitWidth + (item.keys !== "" ? 24 + keysText.implicitWidth : 0)
            implicitHeight: Math.max(label.implicitHeight, keysText.implicitHeight)
            Text {
                id: label
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                font: item.font
                color: Theme.primaryText
            }
            Text {
                id: keysText
                objectName: "commandKeys"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: item.keys !== ""
                text: DeviceBridge.shortcutText(item.keys)
                font: item.font
                color: Theme.secondaryText
            }
        }
    }

    FittedMenu {
        id: menu
        objectName: "deviceCommandsMenu"
        title: "Appareil"
        Command { text: "Écran d'accueil"; keys: "Ctrl+Shift+H"; onTriggered: DeviceBridge.home() }
        Command { text: "Verrouiller"; keys: "Ctrl+L"; onTriggered: DeviceBridge.lock() }
        Command { text: "Monter le volume"; onTriggered: DeviceBridge.volumeUp() }
        Command { text: "Baisser le volume"; onTriggered: DeviceBridge.volumeDown() }
        Command { text: "Coller le texte de l'ordinateur"; keys: "Ctrl+Shift+V"; onTriggered: DeviceBridge.pasteClipboard() }
        MenuSeparator {}
        Command { text: "Recalibrer le pointeur"; keys: "Ctrl+R"; onTriggered: DeviceBridge.recalibrate() }
        Command { text: "Tourner le pointeur d'un quart de tour"; onTriggered: DeviceBridge.rotatePointer() }
        MenuSeparator {}
        Command { text: "Associer un iPhone (Bluetooth)…"; onTriggered: AppBridge.showPairing = true }
        Command { text: "Capture d'écran"; keys: "Ctrl+S"; onTriggered: DeviceBridge.screenshot() }
        Command {
            objectName: "recordCommand"
            text: DeviceBridge.recording ? "Arrêter l'enregistrement" : "Enregistrer l'écran"
            keys: "Ctrl+Shift+E"
            onTriggered: DeviceBridge.toggleRecording()
        }
        Command { text: "Reconnecter le contrôle"; keys: "Ctrl+Shift+R"; onTriggered: DeviceBridge.retryControl() }
        Command {
            text: DeviceBridge.showPerformance ? "Masquer les performances" : "Afficher les performances"
            onTriggered: DeviceBridge.showPerformance = !DeviceBridge.showPerformance
        }
    }
    // Under --simulate only, at the end of the menu.
    SimulationMenu { id: simulationMenu }
    Component.onCompleted: if (Simulation.active) {
        menu.addItem(Qt.createQmlObject("import QtQuick.Controls.Basic; MenuSeparator {}", menu))
        menu.addMenu(simulationMenu)
    }

    Shortcut { sequence: "Ctrl+Shift+H"; onActivated: DeviceBridge.home() }
    Shortcut { sequence: "Ctrl+L"; onActivated: DeviceBridge.lock() }
    Shortcut { sequence: "Ctrl+R"; onActivated: DeviceBridge.recalibrate() }
    Shortcut { sequence: "Ctrl+S"; onActivated: DeviceBridge.screenshot() }
    Shortcut { sequence: "Ctrl+Shift+E"; onActivated: DeviceBridge.toggleRecording() }
    Shortcut { sequence: "Ctrl+Shift+R"; onActivated: DeviceBridge.retryControl() }
    Shortcut { sequence: "Ctrl+Shift+V"; onActivated: DeviceBridge.pasteClipboard() }
    // Only while a paste runs; otherwise Escape goes to the phone.
    Shortcut { sequence: "Escape"; enabled: DeviceBridge.pasting; onActivated: DeviceBridge.stopPaste() }
    Shortcut { sequence: "Ctrl+,"; onActivated: commands.settingsRequested() }
    Shortcut { sequence: "Ctrl+Q"; context: Qt.ApplicationShortcut; onActivated: Qt.quit() }
    Shortcut { sequence: "Ctrl+W"; onActivated: commands.Window.window.close() }
    Shortcut { sequence: "Ctrl+M"; onActivated: commands.Window.window.showMinimized() }
}
