import QtQuick
import Vantel
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts

ColumnLayout {
    id: pane
    objectName: "controlSettings"
    // The pane's own height; the settings window grows further where the developer fields need it.
    readonly property int paneHeight: SettingsBridge.controlPaneHeight
    property bool confirmForget: false
    onConfirmForgetChanged: confirmForget ? forgetDialog.open() : forgetDialog.close()
    spacing: 14

    SettingsSection {
        header: "Bluetooth"
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "iPhone associés"
                font.pixelSize: Theme.calloutSize
                color: Theme.primaryText
            }
            Text {
                objectName: "trustedCount"
                text: BluetoothBridge.trustedCount.toString()
                font.pixelSize: Theme.calloutSize
                color: Theme.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: "iPhone associés : " + text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            CapsuleButton {
                objectName: "pairButton"
                small: true
                text: "Associer un iPhone…"
                onClicked: AppBridge.showPairing = true
            }
            Item { Layout.fillWidth: true }
            CapsuleButton {
                objectName: "forgetButton"
                small: true
                enabled: BluetoothBridge.canForget
                text: "Oublier les iPhone associés…"
                labelColor: Theme.red
                onClicked: pane.confirmForget = true
            }
        }
        SettingsNote {
            objectName: "keyboardLayoutNote"
            text: Typography.layout(SettingsBridge.keyboardLayoutNote)
        }
    }

    SettingsSection {
        SettingsToggle {
            objectName: "invertScroll"
            label: "Inverser le sens du défilement"
            checked: SettingsBridge.invertScroll
            onToggled: (on) => SettingsBridge.invertScroll = on
        }
        SettingsToggle {
            objectName: "autoOrientation"
            label: "Détecter l'orientation du pointeur"
            checked: SettingsBridge.autoOrientation
            onToggled: (on) => SettingsBridge.autoOrientation = on
        }
        SettingsNote {
            text: Typography.layout(HostTexts.text("calibrationNote"))
        }
    }

    SettingsSection {
        header: "Développeurs"
        SettingsToggle {
            objectName: "developerMode"
            label: "Mode développeur"
            checked: SettingsBridge.developerMode
            onToggled: (on) => SettingsBridge.developerMode = on
        }
        RowLayout {
            visible: SettingsBridge.showsChannelPicker
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "Canal de contrôle"
                font.pixelSize: Theme.calloutSize
                color: Theme.primaryText
            }
            ComboBox {
                objectName: "channelPicker"
                // Wide enough for the longest choice, whichever shows.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(240, implicitWidth)
                textRole: "label"
                valueRole: "value"
                model: [{ "label": "Bluetooth (recommandé)", "value": "bluetooth" },
                        { "label": "WebDriverAgent (développeurs)", "value": "webDriverAgent" }]
                // Read again once the choices are there: before, every value is unknown.
                currentIndex: count > 0 ? indexOfValue(SettingsBridge.controlMode) : -1
                onActivated: SettingsBridge.controlMode = currentValue
                Accessible.role: Accessible.ComboBox
                Accessible.name: "Canal de contrôle"
            }
        }
        ColumnLayout {
            visible: SettingsBridge.showsWDAFields
            Layout.fillWidth: true
            spacing: 6

            LabelledField {
                objectName: "wdaLaunchCommand"
                label: "Commande de lancement"
                placeholder: SettingsBridge.defaultWDALaunchCommand
                value: SettingsBridge.wdaLaunchCommand
                onEdited: (text) => SettingsBridge.wdaLaunchCommand = text
            }
            SettingsNote {
                objectName: "launchCommandHint"
                visible: text !== ""
                text: SettingsBridge.launchCommandHint
                tint: Theme.orange
            }
            LabelledField {
                objectName: "teamID"
                label: "Team ID Apple Developer"
                placeholder: "ABCDE12345"
                value: SettingsBridge.teamID
                onEdited: (text) => SettingsBridge.teamID = text
            }
            SettingsNote {
                objectName: "teamIDHint"
                visible: text !== ""
                text: SettingsBridge.teamIDHint
                tint: Theme.red
            }
            LabelledField {
                objectName: "wdaProjectPath"
                label: "Projet WebDriverAgent"
                placeholder: SettingsBridge.defaultWDAPath
                value: SettingsBridge.wdaProjectPath
                onEdited: (text) => SettingsBridge.wdaProjectPath = text
            }
            SettingsNote {
                objectName: "projectHint"
                visible: text !== ""
                text: SettingsBridge.projectHint
                tint: Theme.orange
            }
            SettingsToggle {
                objectName: "autoLaunchWDA"
                label: "Lancer WebDriverAgent automatiquement"
                checked: SettingsBridge.autoLaunchWDA
                onToggled: (on) => SettingsBridge.autoLaunchWDA = on
            }
        }
    }
    Item { Layout.fillHeight: true }

    Dialog {
        id: forgetDialog
        objectName: "forgetDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        title: "Oublier tous les iPhone associés ?"
        onClosed: pane.confirmForget = false
        contentItem: Text {
            text: Typography.layout(HostTexts.text("forgetMessage"))
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.calloutSize
            color: Theme.primaryText
        }
        footer: RowLayout {
            spacing: 10
            Item { Layout.fillWidth: true }
            CapsuleButton {
                objectName: "forgetCancel"
                small: true
                text: "Annuler"
                onClicked: pane.confirmForget = false
            }
            CapsuleButton {
                objectName: "forgetConfirm"
                small: true
                text: "Oublier"
                labelColor: Theme.red
                onClicked: {
                    BluetoothBridge.forgetAll()
                    pane.confirmForget = false
                }
            }
            Item { implicitWidth: 6 }
        }
    }
}
