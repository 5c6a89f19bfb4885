import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// A switch that shows a state it is given and never moves by itself: a press
// only emits requested() with the position asked for, and the owner's state
// moves it. While busy it takes no press.
//
// Checkable, so that assistive technology hears a check box with its state
// (and its changes); the toggle a press makes is undone at once by binding
// the position to the owner's state again.
Switch {
    id: control
    // Assistive technology's press (and toggle) acts as a click.
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Accessible.onToggleAction: if (control.enabled) control.clicked()

    property bool on: false
    property bool busy: false
    property string label: ""
    signal requested(bool on)

    // The track alone: its edge lines up with the other rows' ends.
    padding: 0
    spacing: 0
    checked: control.on
    focusPolicy: Qt.StrongFocus
    Accessible.name: control.label
    Accessible.checkable: true
    onClicked: {
        control.checked = Qt.binding(function() { return control.on })
        if (!control.busy)
            control.requested(!control.on)
    }

    // Drawn here: the style's handle is a shadowed item that the software
    // renderer leaves out.
    indicator: Rectangle {
        implicitWidth: 48
        implicitHeight: 26
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.4
        color: control.checked ? "#3AE374" : "#6B7385"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.accent
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 3
            // "On" lies towards the end of the reading direction.
            x: control.checked !== control.mirrored ? parent.width - width - 3 : 3
            color: "#FFFFFF"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
