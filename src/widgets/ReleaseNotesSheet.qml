import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumaveil

// The release notes, in a sheet from the bottom of the window: one line per
// change after "• ", and "Close".
Drawer {
    id: sheet

    property var notes: []

    objectName: "releaseNotesSheet"
    parent: Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    height: Math.min(content.implicitHeight + 48, parent ? parent.height * 0.8 : 400)
    modal: true
    // A popup takes these from an application window, not from the plain
    // window the client has: the application's own, as on its screens.
    font.family: Theme.fontFamily
    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.seed
    background: Rectangle {
        color: Theme.background
        radius: 16
        border.color: "#3A4B6B"
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        TextWidget {
            objectName: "releaseNotesTitle"
            text: "Release notes"
            styleKey: "h4"
            color: Theme.textPrimary
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: notesColumn.implicitHeight
            clip: true
            Column {
                id: notesColumn
                width: sheet.width - 48
                spacing: 6
                Repeater {
                    model: sheet.notes
                    TextWidget {
                        required property string modelData
                        objectName: "releaseNote"
                        width: notesColumn.width // qmllint disable unqualified
                        text: "• " + modelData
                        styleKey: "p1"
                        color: Theme.textPrimary
                    }
                }
            }
        }
        ButtonElevated {
            objectName: "releaseNotesClose"
            Layout.fillWidth: false
            Layout.alignment: Qt.AlignRight
            text: "Close"
            onActivated: sheet.close()
        }
    }
}
