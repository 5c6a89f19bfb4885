import QtQuick
import Lumaveil

// The small close cross of a notice.
PlainButton {
    id: close
    // Assistive technology's press acts as a click.
    Accessible.onPressAction: if (close.enabled) close.clicked()
    objectName: "alertClose"
    width: 32
    height: 32
    Accessible.role: Accessible.Button
    Accessible.name: "Close"

    TintedIcon {
        anchors.fill: parent
        sourceSize.width: 20
        sourceSize.height: 20
        name: "close"
        color: "#FFFFFF"
        opacity: close.hovered ? 1 : 0.75
    }
}
