import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumaveil

// The main button of every screen: a filled box, corner radius 8, 56 high,
// as wide as its parent allows. While busy it shows a spinner and a press only
// leaves a console line: the caller's action never runs twice.
Button {
    id: control
    // Assistive technology's press acts as a click.
    Accessible.onPressAction: if (control.enabled) control.clicked()

    property color textColor: "#FFFFFF"
    property color backgroundColor: Theme.accent
    property bool isLoading: false

    // The caller's action.
    signal activated()

    implicitHeight: 56
    implicitWidth: Math.max(200, contentItem.children[1].implicitWidth + 48)
    // As wide as the parent allows.
    Layout.fillWidth: true
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    padding: 0
    Material.elevation: 2
    Accessible.name: text

    onClicked: {
        if (isLoading)
            Console.line("process is active")
        else
            control.activated()
    }

    background: Rectangle {
        radius: 8
        color: control.down ? Qt.darker(control.backgroundColor, 1.15)
                            : control.hovered ? Qt.lighter(control.backgroundColor, 1.08)
                                              : control.backgroundColor
        border.width: control.visualFocus ? 2 : 0
        border.color: Qt.lighter(control.backgroundColor, 1.6)
    }

    contentItem: Item {
        BusyIndicator {
            objectName: "busySpinner"
            anchors.centerIn: parent
            width: 32
            height: 32
            running: control.isLoading
            visible: control.isLoading
            Material.accent: control.textColor
        }
        TextWidget {
            objectName: "buttonLabel"
            anchors.centerIn: parent
            visible: !control.isLoading
            text: control.text
            styleKey: "h5"
            color: control.textColor
            wrapMode: Text.NoWrap
        }
    }
}
