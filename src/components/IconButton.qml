import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Lumaveil

// A flat button that shows one icon from assets/icons. Its label is what
// screen readers announce; it is reachable with Tab and pressed with Space.
AbstractButton {
    id: control

    property string iconName: ""
    property int iconSize: 24
    property color iconColor: "#FFFFFF"
    property string label: ""
    // Flips the icon, for arrows in right-to-left layouts.
    property bool mirrorIcon: false

    implicitWidth: iconSize + 16
    implicitHeight: iconSize + 16
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: control.clicked()

    background: Rectangle {
        radius: width / 2
        color: control.down ? "#33FFFFFF" : control.hovered || control.visualFocus ? "#1FFFFFFF" : "transparent"
        border.width: control.visualFocus ? 1 : 0
        border.color: "#80FFFFFF"
    }
    contentItem: Item {
        IconImage {
            anchors.centerIn: parent
            width: control.iconSize
            height: control.iconSize
            sourceSize.width: control.iconSize
            sourceSize.height: control.iconSize
            source: control.iconName ? "qrc:/assets/icons/" + control.iconName + ".svg" : ""
            color: control.iconColor
            mirror: control.mirrorIcon
        }
    }
}
