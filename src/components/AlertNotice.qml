import QtQuick
import Lumaveil

// The floating notice: a card in the kind's colour with its icon, the fixed
// title and the message. The message is never cut off; its size is 1.6 % of
// the window's height.
Item {
    id: notice

    property NoticeHost host
    property real windowHeight: 650

    height: card.implicitHeight
    visible: opacity > 0
    opacity: host && host.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: host ? host.title + ": " + host.message : ""

    // A replacement slides the new card in again.
    Connections {
        target: notice.host
        function onSerialChanged() { enter.restart() }
    }
    NumberAnimation {
        id: enter
        target: card
        property: "y"
        from: 24
        to: 0
        duration: 180
        easing.type: Easing.OutCubic
    }

    Rectangle {
        id: card
        objectName: "alertCard"
        width: parent.width
        implicitHeight: Math.max(row.implicitHeight + 28, 64)
        radius: 16
        color: notice.host ? notice.host.color : "transparent"

        Row {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 48
            spacing: 14

            TintedIcon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                sourceSize.width: 32
                sourceSize.height: 32
                color: "#FFFFFF"
                name: notice.host ? notice.host.icon : ""
            }
            Column {
                width: row.width - icon.width - row.spacing
                spacing: 2
                Text {
                    objectName: "alertTitle"
                    width: parent.width
                    text: notice.host ? notice.host.title : ""
                    color: "#FFFFFF"
                    font.family: Theme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "alertMessage"
                    width: parent.width
                    text: notice.host ? notice.host.message : ""
                    color: "#FFFFFF"
                    font.family: Theme.fontFamily
                    font.pixelSize: Math.max(1, notice.windowHeight * 0.016)
                    wrapMode: Text.Wrap
                }
            }
        }

        NoticeCloseButton {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            onClicked: notice.host.dismiss()
        }
    }
}
