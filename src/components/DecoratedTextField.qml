import QtQuick
import Lumaveil

// A form field with the shared decoration: white fill, 1-pixel outline of
// radius 8 whose colour follows the state (error wins over focus). No hint.
// A text input of Qt Quick's own, laid out as the screens' other fields: 8
// above the text, 16 below, 14 at the sides, a blinking cursor 2 wide in the
// accent colour.
TextInput {
    id: field

    property bool hasError: false
    // What the field is for, read out by screen readers (no hint is shown).
    property string label: ""

    color: "#222222"
    font.family: Theme.fontFamily
    font.pixelSize: 16
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 16
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    selectionColor: Theme.accent
    selectedTextColor: "#FFFFFF"
    activeFocusOnTab: true
    Accessible.name: label

    Rectangle {
        z: -1
        anchors.fill: parent
        radius: 8
        color: Theme.inputFill()
        border.width: 1
        border.color: Theme.inputBorder(field.enabled, field.activeFocus, field.hasError)
    }

    cursorDelegate: Rectangle {
        id: cursor

        readonly property TextInput input: cursor.parent as TextInput

        color: Theme.accent
        width: 2
        visible: input !== null && input.activeFocus && !input.readOnly && input.selectionStart === input.selectionEnd

        Connections {
            target: cursor.input
            // A moving cursor stays lit.
            function onCursorPositionChanged() {
                cursor.opacity = 1
                blink.restart()
            }
        }
        Timer {
            id: blink
            running: cursor.input !== null && cursor.input.activeFocus && !cursor.input.readOnly && interval != 0
            repeat: true
            interval: Theme.cursorFlashTime() / 2
            onTriggered: cursor.opacity = !cursor.opacity ? 1 : 0
            // Lit as the field takes the keyboard.
            onRunningChanged: cursor.opacity = 1
        }
    }
}
