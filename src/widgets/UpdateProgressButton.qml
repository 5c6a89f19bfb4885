import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// The download button while the download runs: disabled, a circular
// progress indicator and the progress text.
Button {
    id: control
    // Assistive technology's press acts as a click.
    Accessible.onPressAction: if (control.enabled) control.clicked()

    enabled: false
    implicitHeight: 56
    implicitWidth: implicitContentWidth + 48
    topInset: 0
    bottomInset: 0
    Accessible.name: text

    background: Rectangle {
        radius: 8
        color: Qt.darker(Theme.accent, 1.6)
    }
    // No id inside: the style defers the content item, and an id would make
    // it immediate.
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator {
                objectName: "progressSpinner"
                width: 28
                height: 28
                running: control.visible
                Material.accent: Theme.textPrimary
            }
            TextWidget {
                objectName: "progressLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                styleKey: "h6"
                color: Theme.textPrimary
                wrapMode: Text.NoWrap
            }
        }
    }
}
