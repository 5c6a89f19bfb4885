import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// Base of every screen's view: holds the screen's controller and hands it back
// to the navigator once the view is gone.
Page {
    id: view

    property Screen controller

    background: Rectangle { color: Theme.background }

    Component.onDestruction: {
        if (controller)
            controller.viewDestroyed()
    }
}
