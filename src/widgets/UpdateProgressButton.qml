import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// The download button while the download runs: disabled, a circular
// progress indicator and the progress text.
Button {
    id: control

    enabled: false
    implicitHeight: 56
    implicitWidth: row.implicitWidth + 48
    topInset: 0
    bottomInset: 0
    Accessible.name: text

    background: Rectangle {
        radius: 8
        color: Qt.darker(Theme.accent, 1.6)
    }
    contentItem: Item {
        Row {
            id: row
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
