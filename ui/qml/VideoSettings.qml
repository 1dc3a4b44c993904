import QtQuick
import Vantel
import QtQuick.Controls.Basic
import QtQuick.Layouts

ColumnLayout {
    readonly property int paneHeight: 200
    spacing: 14

    SettingsSection {
        SettingsToggle {
            objectName: "playAudio"
            label: "Jouer le son de l'iPhone"
            checked: SettingsBridge.playAudio
            onToggled: (on) => SettingsBridge.playAudio = on
        }
        SettingsNote {
            // Off, the phone still sends its sound to the computer (it streams only to hosts that
            // ask for it), which drops it.
            text: Typography.layout("Pris en compte au prochain branchement. La vidéo arrive par le câble USB, sans passer par le réseau. Désactivé, le son de l'iPhone n'est joué nulle part, ni sur l'iPhone ni sur l'ordinateur.")
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: "Source vidéo"
                font.pixelSize: Theme.calloutSize
                color: Theme.primaryText
            }
            ComboBox {
                id: source
                objectName: "videoSource"
                Layout.preferredWidth: 240
                textRole: "name"
                valueRole: "id"
                // "Automatique" first, then the sources listed now.
                model: [{ "id": "", "name": "Automatique" }].concat(SettingsBridge.videoSources)
                currentIndex: Math.max(0, indexOfValue(SettingsBridge.videoSource))
                onActivated: SettingsBridge.videoSource = currentValue
                Accessible.role: Accessible.ComboBox
                Accessible.name: "Source vidéo"
            }
        }
    }
    Item { Layout.fillHeight: true }
}
