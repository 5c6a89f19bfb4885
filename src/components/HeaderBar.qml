import QtQuick
import Lumaveil

// The title bar of the secondary screens: a back arrow at its start and the
// header logo, 240 wide, centred as the title; or, given a title, that text
// beside the arrow instead of the logo.
Item {
    id: bar

    property bool showBack: true
    property string title: ""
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
    TextWidget {
        objectName: "headerTitle"
        visible: bar.title !== ""
        anchors.left: parent.left
        anchors.leftMargin: 64
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        styleKey: "h5"
        color: Theme.textPrimary
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        text: bar.title
        Accessible.role: Accessible.Heading
    }
    Image {
        objectName: "headerLogo"
        visible: bar.title === ""
        anchors.centerIn: parent
        width: 240
        fillMode: Image.PreserveAspectFit
        source: "image://assets/images/logo-header.png"
        Accessible.role: Accessible.Graphic
        Accessible.name: "Lumaveil VPN"
    }
}
