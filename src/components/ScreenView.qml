import QtQuick
import Lumaveil

// Base of every screen's view: holds the screen's controller and hands it back
// to the navigator once the view is gone. Plain Qt Quick: the screens drawn
// without Qt Quick Controls (the welcome and home screens) load
// nothing of them; the others are ControlsScreenView.
Item {
    id: view

    property Screen controller

    // The view has come to rest on top of the navigation stack.
    signal activated()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Component.onDestruction: {
        if (controller)
            controller.viewDestroyed()
    }
}
