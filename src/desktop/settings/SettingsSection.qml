import QtQuick
import QtQuick.Layouts
import Lumaveil

// One group of the settings screen: a small heading over a rounded card that
// stacks its rows, with a faint rule between two rows.
ColumnLayout {
    id: section

    property string title: ""
    default property alias rows: card.data

    Layout.fillWidth: true
    spacing: 8

    TextWidget {
        objectName: "sectionTitle"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        styleKey: "p3"
        font.weight: Font.Bold
        color: Theme.textMuted
        wrapMode: Text.NoWrap
        text: section.title
        Accessible.role: Accessible.Heading
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight
        radius: 12
        color: "#0FFFFFFF"
        border.width: 1
        border.color: "#14FFFFFF"

        ColumnLayout {
            id: card
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }
}
