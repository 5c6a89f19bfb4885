import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumaveil

// Asks before the program closes to install the update.
Dialog {
    id: dialog

    required property UpdaterController updater

    objectName: "restartConfirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 40 : 460)
    modal: true
    title: updater.warningTitle
    // A popup takes these from an application window, not from the plain
    // window the client has: the application's own, as on its screens.
    font.family: Theme.fontFamily
    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.seed
    background: Rectangle {
        radius: 12
        color: "#2C3A55"
        border.color: "#3A4B6B"
    }
    header: TextWidget {
        objectName: "restartTitle"
        text: dialog.title
        styleKey: "h5"
        color: Theme.textPrimary
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    TextWidget {
        objectName: "restartWarning"
        width: dialog.availableWidth
        text: dialog.updater.restartWarning
        styleKey: "p1"
        color: Theme.textPrimary
    }

    footer: DialogButtonBox {
        background: Item {}
        Button {
            id: restartCancel
            // Assistive technology's press acts as a click.
            Accessible.onPressAction: if (restartCancel.enabled) restartCancel.clicked()
            objectName: "restartCancel"
            text: dialog.updater.warningCancel
            flat: true
            Accessible.name: text
            onClicked: dialog.reject()
        }
        Button {
            id: restartConfirm
            // Assistive technology's press acts as a click.
            Accessible.onPressAction: if (restartConfirm.enabled) restartConfirm.clicked()
            objectName: "restartConfirm"
            text: dialog.updater.warningConfirm
            flat: true
            Accessible.name: text
            onClicked: dialog.accept()
        }
    }

    onAccepted: dialog.updater.restartApp()
}
