import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl

// The small close cross of a notice.
AbstractButton {
    id: close
    // Assistive technology's press acts as a click.
    Accessible.onPressAction: if (close.enabled) close.clicked()
    objectName: "alertClose"
    width: 32
    height: 32
    Accessible.name: "Close"
    contentItem: IconImage {
        source: "qrc:/assets/icons/close.svg"
        sourceSize.width: 20
        sourceSize.height: 20
        color: "#FFFFFF"
        opacity: close.hovered ? 1 : 0.75
    }
}
