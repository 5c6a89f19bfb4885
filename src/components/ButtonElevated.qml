import QtQuick
import QtQuick.Layouts
import Lumaveil

// The main button of every screen: a filled box, corner radius 8, 56 high,
// as wide as its parent allows. While busy it shows a spinner and a press only
// leaves a console line: the caller's action never runs twice.
PlainButton {
    id: control
    // Assistive technology's press acts as a click.
    Accessible.onPressAction: if (control.enabled) control.clicked()

    property color textColor: "#FFFFFF"
    property color backgroundColor: Theme.accent
    property bool isLoading: false

    // The caller's action.
    signal activated()

    implicitHeight: 56
    implicitWidth: Math.max(200, label.implicitWidth + 48)
    // As wide as the parent allows.
    Layout.fillWidth: true
    Accessible.role: Accessible.Button
    Accessible.name: text

    onClicked: {
        if (isLoading)
            Console.line("process is active")
        else
            control.activated()
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: control.down ? Qt.darker(control.backgroundColor, 1.15)
                            : control.hovered ? Qt.lighter(control.backgroundColor, 1.08)
                                              : control.backgroundColor
        border.width: control.visualFocus ? 2 : 0
        border.color: Qt.lighter(control.backgroundColor, 1.6)
    }

    // Made the first time the button is busy; it fades in as it starts.
    Loader {
        id: spinner
        anchors.centerIn: parent
        width: 32
        height: 32
        active: control.isLoading
        visible: control.isLoading
        source: active ? "BusySpinner.qml" : ""
        onLoaded: {
            item.color = Qt.binding(() => control.textColor)
            item.running = Qt.binding(() => control.isLoading)
        }
    }
    TextWidget {
        id: label
        objectName: "buttonLabel"
        anchors.centerIn: parent
        visible: !control.isLoading
        text: control.text
        styleKey: "h5"
        color: control.textColor
        wrapMode: Text.NoWrap
    }
}
