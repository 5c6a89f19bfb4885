import QtQuick
import QtQuick.Layouts
import Lumaveil

// The delegates reach the screen through this file's ids; qmllint (Qt 6.4)
// cannot follow an id into a delegate that has required properties.
//
// Device-removal mode: the account's devices, each with a remove button, and
// the way back to the account-number entry.
ColumnLayout {
    id: area

    required property WelcomeScreenDesktop screen
    required property real windowWidth

    spacing: 12

    TextWidget {
        objectName: "removeDevicePrompt"
        Layout.fillWidth: true
        styleKey: "p1"
        color: Theme.textPrimary
        text: qsTr("remove_device_prompt")
    }
    TextWidget {
        Layout.fillWidth: true
        styleKey: "p1"
        color: Theme.textPrimary
        text: qsTr("auto_login_after_remove")
    }
    TextWidget {
        Layout.fillWidth: true
        styleKey: "p3"
        color: Theme.textMuted
        text: qsTr("device_info_warning")
    }

    Repeater {
        objectName: "deviceRows"
        model: area.screen.devices
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "deviceRow_" + index
            Layout.fillWidth: true
            implicitHeight: Math.max(64, texts.implicitHeight + 20)

            Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: "#33FFFFFF" }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: "#33FFFFFF" }

            RowLayout {
                anchors.fill: parent
                spacing: 8
                Item {
                    Layout.preferredWidth: area.windowWidth * 0.08 // qmllint disable unqualified
                    Layout.fillHeight: true
                    TintedIcon {
                        objectName: "deviceIcon"
                        anchors.centerIn: parent
                        width: 30
                        height: 30
                        sourceSize.width: 30
                        sourceSize.height: 30
                        name: row.modelData.icon
                        color: row.modelData.iconColor
                    }
                }
                ColumnLayout {
                    id: texts
                    Layout.fillWidth: true
                    spacing: 2
                    TextWidget {
                        objectName: "deviceName"
                        Layout.fillWidth: true
                        styleKey: "h5"
                        color: Theme.accent
                        text: row.modelData.hasName ? row.modelData.name : qsTr("unknown_device")
                    }
                    TextWidget {
                        Layout.fillWidth: true
                        styleKey: "p3"
                        color: Theme.textMuted
                        text: qsTr("creation_date") + " " + row.modelData.registeredAt
                    }
                }
                IconButton {
                    objectName: "removeDevice_" + row.index
                    iconSize: 40
                    iconName: "close"
                    iconColor: "#FF3838"
                    label: "Remove " + (row.modelData.hasName ? row.modelData.name : qsTr("unknown_device"))
                    onClicked: area.screen.removeDeviceAt(row.modelData.key) // qmllint disable unqualified
                }
            }
        }
    }

    Item { implicitHeight: 12 }
    TextWidget {
        Layout.fillWidth: true
        styleKey: "p2"
        color: Theme.textMuted
        text: qsTr("want_to_try_another_account")
    }
    ButtonElevated {
        objectName: "cancelRelogin"
        Layout.fillWidth: true
        text: qsTr("cancel_relogin")
        textColor: Theme.textPrimary
        backgroundColor: "#3A4763"
        onActivated: area.screen.tryAnotherAccount()
    }
}
