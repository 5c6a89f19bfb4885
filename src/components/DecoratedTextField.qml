import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// A form field with the shared decoration: white fill, 1-pixel outline of
// radius 8 whose colour follows the state (error wins over focus). No hint.
TextField {
    id: field

    property bool hasError: false
    // What the field is for, read out by screen readers (no hint is shown).
    property string label: ""

    color: "#222222"
    font.family: Theme.fontFamily
    font.pixelSize: 16
    leftPadding: 14
    rightPadding: 14
    placeholderText: ""
    Accessible.name: label

    background: Rectangle {
        radius: 8
        color: Theme.inputFill()
        border.width: 1
        border.color: Theme.inputBorder(field.enabled, field.activeFocus, field.hasError)
    }
}
