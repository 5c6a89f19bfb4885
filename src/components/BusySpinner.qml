import QtQuick
import QtQuick.Controls.Material

// The spinner of a busy button, in the button's text colour. Its file is
// loaded with the first button that is busy, and Qt Quick Controls with it,
// not with the screens.
BusyIndicator {
    property color color: "#FFFFFF"

    objectName: "busySpinner"
    running: false
    Material.accent: color
}
