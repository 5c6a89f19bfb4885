import QtQuick
import QtQuick.Layouts
import Lumaveil

// A sidebar destination that has not landed yet: its title, the address it
// will show, and the way back.
ScreenView {
    id: view

    // The StandInScreenDesktop controller.
    readonly property var screen: controller

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            Layout.fillWidth: true
            onBackRequested: view.screen.back()
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
            Layout.topMargin: 48
            Layout.preferredWidth: Math.min(560, view.width - 48)
            spacing: 12
            TextWidget {
                objectName: "standInTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                styleKey: "h3"
                color: Theme.textPrimary
                text: view.screen ? qsTr(view.screen.title) : ""
            }
            TextWidget {
                objectName: "standInAddress"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                styleKey: "p2"
                color: Theme.textMuted
                wrapMode: Text.WrapAnywhere
                text: view.screen ? view.screen.address : ""
            }
        }
        Item { Layout.fillHeight: true }
    }
}
