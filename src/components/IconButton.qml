import QtQuick
import Lumaveil

// A flat button that shows one icon from assets/icons. Its label is what
// screen readers announce; it is reachable with Tab and pressed with Space.
PlainButton {
    id: control

    property string iconName: ""
    property int iconSize: 24
    property color iconColor: "#FFFFFF"
    property string label: ""
    // Flips the icon, for arrows in right-to-left layouts.
    property bool mirrorIcon: false

    implicitWidth: iconSize + 16
    implicitHeight: iconSize + 16
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: control.clicked()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: control.down ? "#33FFFFFF" : control.hovered || control.visualFocus ? "#1FFFFFFF" : "transparent"
        border.width: control.visualFocus ? 1 : 0
        border.color: "#80FFFFFF"
    }
    TintedIcon {
        anchors.centerIn: parent
        width: control.iconSize
        height: control.iconSize
        sourceSize.width: control.iconSize
        sourceSize.height: control.iconSize
        name: control.iconName
        color: control.iconColor
        mirror: control.mirrorIcon
    }
}
