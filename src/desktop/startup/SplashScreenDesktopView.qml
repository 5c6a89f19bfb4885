import QtQuick
import Lumaveil

// The logo, centred on the dark background; no text, no control. An available
// update is offered above it.
ControlsScreenView {
    id: view

    FixedDesktopUpdateWidget {
        objectName: "splashUpdateOverlay"
        anchors.fill: parent
        updater: (view.Window.window as MyAppView)?.app.updater ?? null

        Image {
            objectName: "splashLogo"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, view.width - 20)
            fillMode: Image.PreserveAspectFit
            source: "image://assets/images/logo-big.png"
            // Shown once per run: not kept in the image cache after the
            // splash screen has gone.
            cache: false
            Accessible.role: Accessible.Graphic
            Accessible.name: "Lumaveil VPN"
        }
    }
}
