import QtQuick
import Vantel
import QtQuick.Controls.Basic

// Over the picture: the video starting or failed, and the toast.
Item {
    id: overlay
    property real radius: 0
    clip: true

    Column {
        anchors.centerIn: parent
        spacing: 12
        opacity: DeviceBridge.videoState === "starting" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { enabled: AppBridge.animated; NumberAnimation { duration: 300 } }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            running: parent.visible && AppBridge.animated
            palette.dark: "white"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Démarrage de la vidéo…"
            font.pixelSize: Theme.calloutSize
            color: Qt.rgba(1, 1, 1, 0.85)
        }
    }

    Item {
        id: failure
        objectName: "videoFailure"
        visible: DeviceBridge.videoState === "failed"
        anchors.centerIn: parent
        // As wide as the message on one line, up to the screen less its margins. The widths come
        // from the texts' natural sizes: the column takes its width from the card, so its own
        // implicit width would shrink the card to the icon's.
        width: Math.min(overlay.width - 36,
                        Math.max(34, message.implicitWidth, howToButton.visible ? howToButton.implicitWidth : 0,
                                 howToSteps.visible ? 320 : 0) + 40)
        height: failureColumn.implicitHeight + 40

        PillBackground { anchors.fill: parent; radius: 20 }
        Column {
            id: failureColumn
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 34
                height: 34
                symbol: "video.slash.fill"
                color: Qt.rgba(1, 1, 1, 0.9)
            }
            Text {
                id: message
                objectName: "videoFailureMessage"
                width: parent.width
                text: Typography.layout(DeviceBridge.videoMessage)
                font.pixelSize: Theme.calloutSize
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            // A refusal Linux lifts outside Vantel: the steps show on demand, selectable.
            CapsuleButton {
                id: howToButton
                objectName: "videoHowTo"
                property string steps: HostTexts.howTo(DeviceBridge.videoMessage)
                property bool open: false
                anchors.horizontalCenter: parent.horizontalCenter
                visible: steps !== "" && !open
                small: true
                text: HostTexts.text("howToLabel")
                onClicked: open = true
            }
            TextEdit {
                id: howToSteps
                objectName: "videoHowToSteps"
                width: parent.width
                visible: howToButton.open && howToButton.steps !== ""
                text: Typography.layout(howToButton.steps)
                readOnly: true
                selectByMouse: true
                font.pixelSize: Theme.captionSize + 1
                color: Qt.rgba(1, 1, 1, 0.85)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Item {
        id: toast
        objectName: "toast"
        visible: DeviceBridge.toast !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: 54
        width: Math.min(overlay.width - 24, toastText.implicitWidth + 28)
        height: toastText.implicitHeight + 18
        Accessible.role: Accessible.AlertMessage
        Accessible.name: DeviceBridge.toast

        PillBackground { anchors.fill: parent }
        Text {
            id: toastText
            anchors.centerIn: parent
            width: parent.width - 28
            text: DeviceBridge.toast
            font.pixelSize: Theme.calloutSize
            font.weight: Font.Medium
            color: Theme.primaryText
            horizontalAlignment: Text.AlignHCenter
            // A sentence longer than a narrow screen goes on over a few lines, not cut.
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
}
