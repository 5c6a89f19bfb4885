import QtQuick
import QtQuick.Layouts
import Lumaveil

// Fixed texts, not translated: this screen must read the same whatever the
// language files of an outdated build say.
ControlsScreenView {
    id: view

    // The ForcedUpdateScreen controller.
    readonly property var screen: controller

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(520, view.width - 48)
        spacing: 20

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 90
            Layout.preferredWidth: sourceSize.height > 0 ? 90 * sourceSize.width / sourceSize.height : 90
            Layout.maximumWidth: view.width - 48
            fillMode: Image.PreserveAspectFit
            source: "image://assets/images/logo-big.png"
            Accessible.role: Accessible.Graphic
            Accessible.name: "Lumaveil VPN"
        }
        TextWidget {
            objectName: "forcedUpdateTitle"
            Layout.fillWidth: true
            styleKey: "h3"
            color: Theme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            text: "Güncelleme Gerekli"
        }
        TextWidget {
            objectName: "forcedUpdateBody"
            Layout.fillWidth: true
            styleKey: "p1"
            color: Theme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            text: "Uygulamayı kullanmaya devam etmek için yeni sürümü yüklemelisiniz.\n\nMevcut: "
                  + (view.screen ? view.screen.currentVersion : "") + "\nGerekli: "
                  + (view.screen ? view.screen.requiredVersion : "")
        }
        ButtonElevated {
            objectName: "forcedUpdateButton"
            Layout.fillWidth: true
            text: "Güncellemeyi Yükle"
            onActivated: view.screen.update()
        }
    }
}
