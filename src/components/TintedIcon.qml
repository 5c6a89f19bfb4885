import QtQuick

// One of assets/icons with its shapes filled in one colour, drawn at its
// source size (which the caller gives) and centred in the item.
Image {
    // The icon's file name without ".svg".
    property string name: ""
    property color color: "#FFFFFF"

    fillMode: Image.Pad
    source: name ? "image://icons/" + color.toString().substring(1) + "/" + name : ""
}
