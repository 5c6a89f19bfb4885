import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lumaveil

// The new account's number, to be written down, with a copy button and the
// way on to the home screen.
ControlsScreenView {
    id: view

    // The CreatedAccountScreenDesktop controller.
    readonly property var screen: controller

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            Layout.fillWidth: true
            onBackRequested: view.screen.back()
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                x: view.width * 0.2
                y: 24
                width: view.width * 0.6
                spacing: 16

                TextWidget {
                    Layout.fillWidth: true
                    styleKey: "h2"
                    color: Theme.textPrimary
                    text: qsTr("congratulations")
                }
                TextWidget {
                    Layout.fillWidth: true
                    styleKey: "p3"
                    color: Theme.textMuted
                    text: qsTr("save_account_number")
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    TextWidget {
                        objectName: "createdAccountNumber"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 6
                        styleKey: "h2"
                        color: Theme.textPrimary
                        wrapMode: Text.WrapAnywhere
                        text: view.screen ? view.screen.accountNumber : ""
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: copy.implicitHeight
                        IconButton {
                            id: copy
                            objectName: "copyAccountNumber"
                            anchors.centerIn: parent
                            iconSize: 35
                            iconName: "content-copy"
                            label: "Copy account number"
                            onClicked: view.screen.copyAccountNumber()
                        }
                    }
                }
                TextWidget {
                    objectName: "createdDeviceName"
                    Layout.fillWidth: true
                    styleKey: "p3"
                    color: Theme.textMuted
                    text: qsTr("device_name") + " " + (view.screen ? view.screen.deviceName : "")
                }
                TextWidget {
                    Layout.fillWidth: true
                    styleKey: "p3"
                    color: Theme.textMuted
                    text: qsTr("copy_instruction")
                }
                ButtonElevated {
                    objectName: "continueButton"
                    Layout.fillWidth: true
                    text: qsTr("continue")
                    onActivated: view.screen.continueToHome()
                }
            }
        }
    }
}
