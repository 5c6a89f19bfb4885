import QtQuick
import QtQuick.Layouts
import Lumaveil

// Sign-in and registration, or the device list of a refused sign-in; the
// sidebar at the left.
ScreenView {
    id: view

    // The WelcomeScreenDesktop controller.
    readonly property var screen: controller

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SidebarDrawerDesktopView {
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: 300
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            HeaderBar {
                Layout.fillWidth: true
                showBack: false
            }

            Flickable {
                id: flick
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentHeight: Math.max(height, column.implicitHeight + 48)
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: column
                    width: Math.min(450, flick.width - 48)
                    x: (flick.width - width) / 2
                    y: Math.max(24, (flick.contentHeight - implicitHeight) / 2)
                    spacing: 16

                    // The entry view.
                    ColumnLayout {
                        objectName: "entryView"
                        visible: !!view.screen && !view.screen.deviceRemovalMode
                        Layout.fillWidth: true
                        spacing: 16

                        TextWidget {
                            Layout.fillWidth: true
                            styleKey: "p1"
                            color: Theme.textPrimary
                            text: qsTr("enter_account_number")
                        }
                        AccountNumberField {
                            id: numberField
                            Layout.fillWidth: true
                            screen: view.screen
                            onSubmitted: loginButton.clicked()
                        }
                        ButtonElevated {
                            id: loginButton
                            objectName: "loginButton"
                            Layout.fillWidth: true
                            text: qsTr("log_in")
                            isLoading: view.screen.isLoginLoading
                            onActivated: view.screen.logIn()
                        }
                        Item { implicitHeight: 16 }
                        TextWidget {
                            Layout.fillWidth: true
                            styleKey: "p1"
                            color: Theme.textPrimary
                            text: qsTr("no_account")
                        }
                        ButtonElevated {
                            objectName: "registerButton"
                            Layout.fillWidth: true
                            text: qsTr("create_account")
                            isLoading: view.screen.isRegisterLoading
                            onActivated: view.screen.createAccount()
                        }
                    }

                    DeviceRemovalArea {
                        objectName: "deviceRemovalArea"
                        visible: !!view.screen && view.screen.deviceRemovalMode
                        Layout.fillWidth: true
                        screen: view.screen
                        windowWidth: view.width
                    }
                }
            }
        }
    }

    // The number field takes the keyboard when the screen opens.
    Component.onCompleted: numberField.field.forceActiveFocus()
}
