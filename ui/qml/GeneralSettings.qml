import QtQuick
import Vantel
import QtQuick.Layouts

ColumnLayout {
    readonly property int paneHeight: 250
    spacing: 14

    SettingsNote {
        objectName: "storeProblem"
        visible: text !== ""
        text: Typography.layout(SettingsBridge.storeProblem)
        tint: Theme.red
    }
    SettingsSection {
        SettingsToggle {
            objectName: "followRotation"
            label: "Faire pivoter la fenêtre avec l'iPhone"
            checked: SettingsBridge.followRotation
            onToggled: (on) => SettingsBridge.followRotation = on
        }
        SettingsNote { text: Typography.layout("La fenêtre passe en paysage quand l'iPhone tourne, à la même taille.") }
        SettingsToggle {
            objectName: "desktopShortcutsToPhone"
            label: "Envoyer les raccourcis du bureau à l'iPhone"
            checked: SettingsBridge.desktopShortcutsToPhone
            onToggled: (on) => SettingsBridge.desktopShortcutsToPhone = on
        }
        SettingsNote {
            text: Typography.layout("Super, Alt+Tab… vont à l'iPhone quand le pointeur est sur son écran, si le bureau le permet.")
        }
    }
    SettingsSection {
        // One element for assistive technologies: the label with its value.
        RowLayout {
            objectName: "privacyRow"
            Layout.fillWidth: true
            spacing: 16
            Accessible.role: Accessible.StaticText
            Accessible.name: "Confidentialité : " + HostTexts.text("privacyNote")
            Text {
                Layout.alignment: Qt.AlignTop
                Accessible.ignored: true
                text: "Confidentialité"
                font.pixelSize: Theme.calloutSize
                color: Theme.primaryText
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.WordWrap
                text: Typography.layout(HostTexts.text("privacyNote"))
                Accessible.ignored: true
                font.pixelSize: Theme.calloutSize
                color: Theme.secondaryText
            }
        }
    }
    Item { Layout.fillHeight: true }
}
