import QtQuick
import Lumaveil

// One run of text in a style named by key ("h1".."h6", "sh1".."sh3",
// "p1".."p3"; anything else reads as "p1"). Callers may override color and
// font.weight; the size always follows the key.
Text {
    property string styleKey: "p1"

    color: Theme.defaultText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.styleSize(styleKey)
    font.weight: Theme.styleWeight(styleKey)
    horizontalAlignment: Text.AlignLeft
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
