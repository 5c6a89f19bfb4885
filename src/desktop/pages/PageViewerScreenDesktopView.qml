import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumaveil

// One page of the web site under the application's title bar: the web view
// (made by the controller's web view, inside webHost), a spinner over it
// while it comes up, or the reason it could not.
ControlsScreenView {
    id: view

    // The PageViewerScreenDesktop controller.
    readonly property var screen: controller

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            Layout.fillWidth: true
            onBackRequested: view.screen.back()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                id: webHost
                objectName: "pageHost"
                anchors.fill: parent
                visible: !!view.screen && !view.screen.hasError
            }
            TextWidget {
                objectName: "pageError"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 48)
                visible: !!view.screen && view.screen.hasError
                horizontalAlignment: Text.AlignHCenter
                styleKey: "p1"
                color: "#FFFFFF"
                opacity: 0.7
                text: view.screen ? "Sayfa yüklenemedi:\n" + view.screen.errorText : ""
            }
            BusyIndicator {
                objectName: "pageSpinner"
                anchors.centerIn: parent
                visible: !!view.screen && view.screen.loading
                running: visible
                Material.accent: Theme.accent
            }
        }
    }

    Component.onCompleted: {
        if (view.screen && view.screen.webView)
            view.screen.webView.attach(webHost)
    }
}
