import QtQuick
import QtQuick.Layouts
import Lumaveil

// Stand-in until the home screen itself lands: the sidebar at the left, and
// which screen was reached.
ScreenView {
    RowLayout {
        anchors.fill: parent
        spacing: 0

        SidebarDrawerDesktopView {
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: 300
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextWidget {
                objectName: "homeScreenName"
                anchors.centerIn: parent
                styleKey: "h2"
                color: Theme.textPrimary
                text: "HomeScreenDesktop"
            }
        }
    }
}
