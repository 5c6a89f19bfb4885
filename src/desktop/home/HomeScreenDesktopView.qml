import QtQuick
import QtQuick.Layouts
import Lumaveil

// The main screen: the sidebar at the left edge, and a centred column with
// the logo, the selected server's card and the status panel with the
// connect button. Green while the tunnel service reports "connected", red
// otherwise. While connected, the connection's statistics sit under the
// card. While the service blocks the internet and the tunnel is not up, a
// banner above the panel says so.
ScreenView {
    id: view

    // The HomeScreenDesktop controller.
    readonly property var screen: controller
    readonly property bool connected: screen ? screen.connected : false
    readonly property color stateColor: connected ? "#3AE374" : "#FF3838"
    readonly property color cardText: connected ? "#000000" : "#FFFFFF"
    // The service's report of a drop comes before this screen has asked for
    // the status it shows; the banner waits for the button to agree.
    readonly property bool blocked: screen ? screen.internetBlocked && !connected : false

    SidebarDrawerDesktopView {
        id: sidebar
        objectName: "sidebar"
        width: 300
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }

    Flickable {
        id: content
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(450, content.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (content.height - implicitHeight) / 2)
            spacing: 0

            Image {
                objectName: "homeLogo"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 240
                Layout.preferredHeight: sourceSize.width > 0 ? 240 * sourceSize.height / sourceSize.width : 60
                fillMode: Image.PreserveAspectFit
                source: "image://assets/images/logo-header.png"
                Accessible.role: Accessible.Graphic
                Accessible.name: "Lumaveil VPN"
            }

            // The selected server; a tap opens server selection. A button
            // (a delegate would be heard as a list's row).
            PlainButton {
                id: card
                // Assistive technology's press acts as a click.
                Accessible.onPressAction: if (card.enabled) card.clicked()
                objectName: "serverCard"
                Layout.fillWidth: true
                Layout.topMargin: 24
                implicitHeight: 72
                Accessible.role: Accessible.Button
                // What pressing it does, and the server it shows.
                Accessible.name: qsTr("change_server_named").replace(
                    "{}", view.screen ? view.screen.serverLocation + " " + view.screen.serverCode : "")
                onClicked: view.screen.openServerSelection()
                Keys.onReturnPressed: view.screen.openServerSelection()
                Keys.onEnterPressed: view.screen.openServerSelection()

                Rectangle {
                    objectName: "serverCardBackground"
                    anchors.fill: parent
                    radius: 8
                    color: view.stateColor
                    border.width: card.visualFocus ? 2 : 0
                    border.color: "#FFFFFF"
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    Item {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 30
                        Image {
                            objectName: "serverFlagImage"
                            anchors.fill: parent
                            visible: source != ""
                            source: view.screen ? view.screen.serverFlagUrl : ""
                            sourceSize.width: 80
                            sourceSize.height: 60
                            fillMode: Image.PreserveAspectCrop
                        }
                        TextWidget {
                            objectName: "serverFlagText"
                            anchors.centerIn: parent
                            visible: !view.screen || view.screen.serverFlagUrl === ""
                            styleKey: "h1"
                            color: "#FCFCFC"
                            wrapMode: Text.NoWrap
                            // Laid out only when shown: the emoji font it
                            // needs is not loaded for a hidden fallback.
                            text: visible && view.screen ? view.screen.serverFlagText : ""
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        TextWidget {
                            objectName: "serverLocation"
                            Layout.fillWidth: true
                            styleKey: "h5"
                            color: view.cardText
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                            text: view.screen ? view.screen.serverLocation : ""
                        }
                        TextWidget {
                            objectName: "serverCode"
                            Layout.fillWidth: true
                            styleKey: "p2"
                            color: view.cardText
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                            text: view.screen ? view.screen.serverCode : ""
                        }
                    }
                    TintedIcon {
                        objectName: "serverCardArrow"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        sourceSize.width: 24
                        sourceSize.height: 24
                        name: "chevron-right"
                        color: view.cardText
                        mirror: view.LayoutMirroring.enabled
                    }
                }
            }

            // Time, traffic and the last minute's graph while connected.
            // Loaded by its file only then: a disconnected home screen (and
            // start-up) makes none of it and loads no graph module.
            Loader {
                id: statisticsLoader
                active: view.connected
                visible: active
                Layout.fillWidth: true
                Layout.topMargin: 16
                source: active ? "ConnectionStatisticsBlock.qml" : ""
                onLoaded: item.objectName = "statisticsBlock"
                Binding {
                    target: statisticsLoader.item
                    property: "statistics"
                    value: view.screen ? view.screen.statistics : null
                    when: statisticsLoader.item !== null
                }
                Binding {
                    target: statisticsLoader.item
                    property: "seenByUser"
                    value: view.connected && view.visible && view.Window.window !== null
                           && view.Window.visibility !== Window.Minimized
                           && view.Window.visibility !== Window.Hidden
                    when: statisticsLoader.item !== null
                }
            }

            // The tunnel service blocks the internet while the tunnel is not
            // up; the connect button below is the way out.
            Rectangle {
                objectName: "blockedBanner"
                visible: view.blocked
                Layout.fillWidth: true
                Layout.topMargin: 24
                implicitHeight: blockedRow.implicitHeight + 28
                radius: 12
                color: "#33FF9F1A"
                border.width: 1
                border.color: "#FF9F1A"
                Accessible.role: Accessible.AlertMessage
                Accessible.name: blockedTitle.text + ". " + blockedReason.text

                RowLayout {
                    id: blockedRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 16
                    spacing: 14
                    TintedIcon {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        sourceSize.width: 28
                        sourceSize.height: 28
                        name: "shield-off"
                        color: "#FFB547"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        TextWidget {
                            id: blockedTitle
                            objectName: "blockedTitle"
                            Layout.fillWidth: true
                            styleKey: "sh1"
                            color: "#FFB547"
                            text: qsTr("internet_blocked")
                        }
                        TextWidget {
                            id: blockedReason
                            objectName: "blockedReason"
                            Layout.fillWidth: true
                            styleKey: "p2"
                            color: Theme.textPrimary
                            text: view.screen && view.screen.lockdown ? qsTr("internet_blocked_lockdown")
                                                                     : qsTr("internet_blocked_dropped")
                        }
                        // After a drop the user did not ask for: the way
                        // back online without the VPN (lockdown has its
                        // switch in the settings instead).
                        PlainButton {
                            id: unblockButton
                            // Assistive technology's press acts as a click.
                            Accessible.onPressAction: if (unblockButton.enabled) unblockButton.clicked()
                            objectName: "unblockButton"
                            visible: view.screen ? !view.screen.lockdown : false
                            Layout.topMargin: 4
                            implicitWidth: unblockText.implicitWidth
                            implicitHeight: Math.max(12, unblockText.implicitHeight)
                            text: qsTr("unblock_internet")
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            TextWidget {
                                id: unblockText
                                anchors.fill: parent
                                styleKey: "sh2"
                                color: "#FFB547"
                                font.underline: true
                                text: qsTr("unblock_internet")
                            }
                            onClicked: view.screen.unblockInternet()
                        }
                    }
                }
            }

            Rectangle {
                id: statusPanel
                objectName: "statusPanel"
                Layout.fillWidth: true
                Layout.topMargin: view.blocked ? 16 : 48
                implicitHeight: panel.implicitHeight + 48
                radius: 12
                color: "#66000000"

                ColumnLayout {
                    id: panel
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 16

                    TextWidget {
                        objectName: "statusLine"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        styleKey: "h5"
                        font.weight: Font.Bold
                        color: view.stateColor
                        text: (view.connected ? qsTr("connected")
                               : view.screen && view.screen.connecting ? qsTr("connecting")
                               : qsTr("disconnected")).toUpperCase()
                    }
                    TextWidget {
                        objectName: "statusLocation"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        styleKey: "h3"
                        color: "#FFFFFF"
                        text: view.screen ? view.screen.serverLocation : ""
                    }
                    ButtonElevated {
                        objectName: "serverCodeButton"
                        Layout.fillWidth: true
                        text: view.screen ? view.screen.serverCode : ""
                        Accessible.name: text !== "" ? text : "Server"
                        textColor: "#FFFFFF"
                        backgroundColor: statusPanel.color
                        onActivated: view.screen.openServerSelection()
                    }
                    ButtonElevated {
                        objectName: "connectButton"
                        Layout.fillWidth: true
                        textColor: "#FFFFFF"
                        // While it reconnects on its own, the button stops it.
                        readonly property bool stops: view.connected
                                                      || (view.screen ? view.screen.reconnecting : false)
                        // While connecting it cancels: the user's word goes
                        // before the handshake.
                        readonly property bool cancels: !stops && (view.screen ? view.screen.connecting : false)
                        backgroundColor: stops || cancels ? "#FF3838" : "#3AE374"
                        text: stops ? qsTr("disconnect")
                                    : (cancels ? qsTr("cancel_connecting") : qsTr("connect"))
                        onActivated: view.screen.pressConnect()
                    }
                }
            }
        }
    }
}
