import QtQuick
import Lumaveil

// The title bar of the secondary screens: a back arrow at its start and the
// header logo, 240 wide, centred as the title.
Item {
    id: bar

    property bool showBack: true
    signal backRequested()

    implicitHeight: 72

    IconButton {
        objectName: "backButton"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        iconName: "arrow-left"
        iconColor: Theme.textPrimary
        // Points the way back in either reading direction.
        mirrorIcon: LayoutMirroring.enabled
        label: "Back"
        onClicked: bar.backRequested()
    }
    Image {
        objectName: "headerLogo"
        anchors.centerIn: parent
        width: 240
        fillMode: Image.PreserveAspectFit
        source: "qrc:/assets/images/logo-header.png"
        Accessible.role: Accessible.Graphic
        Accessible.name: "Lumaveil VPN"
    }
}
