import QtQuick
import Vantel
import QtQuick.Controls.Basic

// The capsule in the title strip: a symbol and a word or two saying whether the mouse and
// keyboard drive the iPhone; a click shows the explanation, hovering shows it as a tip.
Row {
    id: pill
    required property ControlStatus status
    property bool showDetail: false
    // The room the title strip leaves it: the title elides, then only the symbol shows.
    property real maximumWidth: Infinity
    // The detail explains the state it was opened in: it closes when that state ends (a
    // calibration run is over) or the pill goes away, rather than stay blank on screen.
    property string detailTitle
    onShowDetailChanged: if (showDetail) detailTitle = status.pillTitle
    onVisibleChanged: if (!visible) showDetail = false
    Connections {
        target: pill.status
        function onChanged() { if (pill.status.pillTitle !== pill.detailTitle) pill.showDetail = false }
    }

    spacing: 6
    opacity: status.pillShown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { enabled: AppBridge.animated; NumberAnimation { duration: Theme.springDuration; easing.type: Easing.OutCubic } }

    Item {
        id: capsule
        objectName: "statusPill"
        width: Math.max(34, Math.min(14 + 6 + title.implicitWidth + 20,
                                     pill.maximumWidth - (action.visible ? action.implicitWidth + pill.spacing : 0)))
        height: 24
        Behavior on width { enabled: AppBridge.animated; NumberAnimation { duration: Theme.springDuration; easing.type: Easing.OutBack } }

        Accessible.role: Accessible.Button
        Accessible.name: pill.status.pillTitle
        Accessible.description: pill.status.pillDetail
        // Found by name: a Button already lists Press, an Accessible.onPressAction would list it twice.
        function accessiblePressAction() { pill.showDetail = !pill.showDetail }

        MaterialBackground { anchors.fill: parent }

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                id: symbol
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                symbol: pill.status.pillSymbol
                color: Theme.tint(pill.status.pillTint)
                // Hidden, it would keep the window redrawing.
                Pulse on opacity { running: pill.status.pillPulse && pill.visible && AppBridge.animated }
            }
            Text {
                id: title
                objectName: "statusPillTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, capsule.width - 20 - 14 - 6)
                visible: width >= 24
                elide: Text.ElideRight
                text: pill.status.pillTitle
                font.pixelSize: Theme.textSize(12)
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
        }

        HoverHandler { id: hover }
        TapHandler { onTapped: pill.showDetail = !pill.showDetail }
        ToolTip.visible: hover.hovered && !pill.showDetail
        ToolTip.delay: 600
        ToolTip.text: pill.status.pillDetail

        Popup {
            objectName: "statusPillPopover"
            y: capsule.height + 6
            x: (capsule.width - width) / 2
            width: 280
            padding: 14
            visible: pill.showDetail && pill.visible
            onClosed: pill.showDetail = false
            background: MaterialBackground { radius: 12 }
            contentItem: Text {
                text: Typography.layout(pill.status.pillDetail)
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.calloutSize
                color: Theme.primaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: pill.status.pillDetail
            }
        }
    }

    CapsuleButton {
        id: action
        objectName: "statusPillAction"
        anchors.verticalCenter: capsule.verticalCenter
        visible: pill.status.pillAction !== ""
        small: true
        prominent: true
        text: pill.status.pillAction
        onClicked: pill.status.performPillAction()
    }
}
