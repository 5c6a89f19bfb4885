import QtQuick
import QtQuick.Controls.impl
import QtQuick.Layouts
import Lumaveil

// One setting: an icon tile, the setting's name with one line saying what it
// does, and its control at the end (a switch, a badge). A rule separates it
// from the row above unless it is the first.
Item {
    id: row

    property string iconName: ""
    property string title: ""
    property string description: ""
    property bool first: false
    default property alias control: trailing.data

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 32

    Rectangle {
        visible: !row.first
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 72
        height: 1
        color: "#14FFFFFF"
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignTop
            radius: 10
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
            IconImage {
                anchors.centerIn: parent
                sourceSize.width: 22
                sourceSize.height: 22
                source: row.iconName ? "qrc:/assets/icons/" + row.iconName + ".svg" : ""
                color: "#5AB0FF"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            TextWidget {
                objectName: "rowTitle"
                Layout.fillWidth: true
                styleKey: "sh1"
                color: Theme.textPrimary
                text: row.title
            }
            TextWidget {
                objectName: "rowDescription"
                Layout.fillWidth: true
                styleKey: "p2"
                color: Theme.textMuted
                lineHeight: 1.15
                text: row.description
            }
        }
        Item {
            id: trailing
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
