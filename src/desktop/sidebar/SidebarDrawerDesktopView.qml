import QtQuick
import QtQuick.Layouts
import Lumaveil

// The delegates reach the screen through this file's ids; qmllint (Qt 6.4)
// cannot follow an id into a delegate that has required properties.
//
// The fixed left column of the welcome and home screens, 300 wide: the
// signed-in account, the menu and the version footer. It makes its own panel
// controller, which lives as long as this view.
Rectangle {
    id: sidebar

    readonly property SidebarDrawerDesktop panel: SidebarDrawerDesktop {}

    implicitWidth: 300
    color: Theme.background

    // A faint rule between the panel and the screen beside it.
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: "#14FFFFFF"
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        // The account block, made only while an account is signed in.
        Loader {
            active: sidebar.panel.signedIn
            visible: active
            Layout.fillWidth: true
            // Ids of this file, which qmllint (Qt 6.4) cannot follow into
            // the component.
            // qmllint disable unqualified
            sourceComponent: Component {
                ColumnLayout {
                    objectName: "sidebarAccount"
                    spacing: 6

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        TextWidget {
                            objectName: "sidebarAccountNumber"
                            Layout.fillWidth: true
                            styleKey: "h4"
                            color: "#FFFFFF"
                            wrapMode: Text.NoWrap
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            horizontalAlignment: Text.AlignLeft
                            text: sidebar.panel.accountNumberText
                            Accessible.name: sidebar.panel.showAccountNumber ? text : "Account number hidden"
                        }
                        ColumnLayout {
                            spacing: 0
                            IconButton {
                                objectName: "sidebarToggleNumber"
                                iconSize: 20
                                iconName: sidebar.panel.showAccountNumber ? "eye-off" : "eye"
                                label: sidebar.panel.showAccountNumber ? "Hide account number" : "Show account number"
                                onClicked: sidebar.panel.toggleShowAccountNumber()
                            }
                            IconButton {
                                objectName: "sidebarCopyNumber"
                                iconSize: 20
                                iconName: "content-copy"
                                label: "Copy account number"
                                onClicked: sidebar.panel.copyAccountNumber()
                            }
                        }
                    }
                    TextWidget {
                        objectName: "sidebarDeviceName"
                        Layout.fillWidth: true
                        styleKey: "p2"
                        color: Theme.textMuted
                        text: sidebar.panel.deviceName
                    }
                    ButtonElevated {
                        objectName: "sidebarLogOut"
                        Layout.fillWidth: true
                        text: qsTr("log_out_device")
                        textColor: Theme.background
                        backgroundColor: "#FFFFFF"
                        isLoading: sidebar.panel.isLoggingOut
                        onActivated: sidebar.panel.logOut()
                    }
                    Item { implicitHeight: 8 }
                }
            }
            // qmllint enable unqualified
        }

        // The menu.
        ListView {
            objectName: "sidebarMenu"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            interactive: contentHeight > height
            model: sidebar.panel.menu
            keyNavigationEnabled: false
            // A row of the menu: its icon and label, 16 in from the sides.
            delegate: PlainButton {
                id: row
                // Assistive technology's press acts as a click.
                Accessible.onPressAction: if (row.enabled) row.clicked()
                required property var modelData
                objectName: "menu_" + modelData.id
                width: ListView.view.width
                height: 48
                // Labels follow the interface language; the split tunnelling
                // entry is a fixed text.
                text: modelData.translated ? qsTr(modelData.label) : modelData.label
                Accessible.role: Accessible.ListItem
                Accessible.name: text
                onClicked: sidebar.panel.open(modelData.id) // qmllint disable unqualified

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: row.down ? "#33FFFFFF" : row.hovered || row.visualFocus ? "#1AFFFFFF" : "transparent"
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    spacing: 14
                    TintedIcon {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        sourceSize.width: 24
                        sourceSize.height: 24
                        name: row.modelData.icon
                        color: "#FFFFFF"
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.text
                        color: "#FFFFFF"
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: "#FFFFFF"
            opacity: 0.54
        }
        RowLayout {
            spacing: 10
            Image {
                Layout.preferredWidth: 25
                Layout.preferredHeight: 25
                fillMode: Image.PreserveAspectFit
                source: "image://assets/images/icon.png"
                Accessible.ignored: true
            }
            TextWidget {
                objectName: "sidebarVersion"
                styleKey: "p2"
                color: Theme.textPrimary
                text: "Lumaveil VPN V" + sidebar.panel.appVersion
            }
            // An update that became available after the splash screen had
            // gone; it opens the same card over the current screen.
            PlainButton {
                id: updateLink
                readonly property UpdaterController updater:
                    (sidebar.Window.window as MyAppView)?.app.updater ?? null
                objectName: "sidebarUpdateAvailable"
                visible: updateLink.updater !== null && updateLink.updater.waiting
                Layout.fillWidth: true
                Accessible.role: Accessible.Button
                text: qsTr("update_available")
                Accessible.name: text
                Accessible.onPressAction: updateLink.clicked()
                onClicked: updateLink.updater.openCard()
                implicitWidth: linkText.implicitWidth
                implicitHeight: linkText.implicitHeight
                // Beside the version there is room for two short lines in
                // every language, not for one.
                TextWidget {
                    id: linkText
                    anchors.fill: parent
                    styleKey: "p3"
                    color: Theme.accent
                    font.underline: updateLink.hovered || updateLink.visualFocus
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    text: updateLink.text
                }
            }
        }
    }
}
