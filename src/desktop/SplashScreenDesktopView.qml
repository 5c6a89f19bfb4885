import QtQuick
import Lumaveil

// The logo, centred on the dark background; no text, no control.
ScreenView {
    id: view

    Image {
        objectName: "splashLogo"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, view.width - 20)
        fillMode: Image.PreserveAspectFit
        source: "qrc:/assets/images/logo-big.png"
        Accessible.role: Accessible.Graphic
        Accessible.name: "Lumaveil VPN"
    }
}
