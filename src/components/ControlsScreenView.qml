import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// Base of the views made of Qt Quick Controls: a page that gives the controls
// in it the application's font and colours, and holds the screen's controller
// as ScreenView does. Qt Quick Controls load with the first of these views.
Page {
    id: view

    property Screen controller

    // The view has come to rest on top of the navigation stack.
    signal activated()

    font.family: Theme.fontFamily
    Material.theme: Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.seed

    background: Rectangle { color: Theme.background }

    Component.onDestruction: {
        if (controller)
            controller.viewDestroyed()
    }
}
