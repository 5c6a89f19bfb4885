import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumaveil

// The update card over whatever screen is shown, for an update that became
// available after the splash screen (which shows the card by itself) had
// gone: opened from the sidebar's footer or the tray menu. The card is the
// same one, with the same actions.
Popup {
    id: popup

    property UpdaterController updater: null

    objectName: "updateCardPopup"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 640, 640)
    // The close row on top (no id inside: the content item is deferred).
    height: 300 + (contentItem && contentItem.children.length > 0 ? contentItem.children[0].implicitHeight : 0)
    modal: true
    // Keyboard focus moves into the card while it is open.
    focus: true
    padding: 0
    // A popup takes these from an application window, not from the plain
    // window the client has: the application's own, as on its screens.
    font.family: Theme.fontFamily
    Material.accent: Theme.accent
    Material.primary: Theme.seed
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}

    // A skipped build is gone for this run, and the card with it.
    Connections {
        target: popup.updater
        function onChanged() {
            if (popup.updater && !popup.updater.offered)
                popup.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            IconButton {
                objectName: "updateCardClose"
                iconName: "close"
                label: "Close"
                onClicked: popup.close()
            }
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: popup.visible && popup.updater !== null
            sourceComponent: UpdateCard {
                // An id of this file, which the linter of Qt 6.4 cannot
                // follow into the loaded component.
                updater: popup.updater // qmllint disable unqualified
            }
        }
    }
}
