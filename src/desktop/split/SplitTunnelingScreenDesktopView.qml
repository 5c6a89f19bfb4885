import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Lumaveil

// The delegates reach the screen through this file's ids; qmllint (Qt 6.4)
// cannot follow an id into a delegate that has required properties.
//
// Split tunnelling: the header card with the switch and, while it is on, the
// search field over the list of applications, each with its add or remove
// button. Every change is stored at once.
ControlsScreenView {
    id: view

    // The SplitTunnelingScreenDesktop controller.
    readonly property var screen: controller
    readonly property bool enabledShown: !!view.screen && view.screen.enabled

    header: ToolBar {
        objectName: "splitTitleBar"
        height: 64
        Material.elevation: 0
        background: Rectangle { color: Theme.background }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            spacing: 8
            IconButton {
                objectName: "backButton"
                iconName: "arrow-left"
                iconColor: Theme.textPrimary
                mirrorIcon: view.LayoutMirroring.enabled
                label: "Back"
                onClicked: view.screen.back()
            }
            TextWidget {
                Layout.fillWidth: true
                styleKey: "h5"
                color: Theme.textPrimary
                text: "Split Tunneling"
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        // The header card.
        Rectangle {
            objectName: "splitHeaderCard"
            Layout.fillWidth: true
            implicitHeight: cardRow.implicitHeight + 32
            radius: 12
            color: "#EEEEEE"

            RowLayout {
                id: cardRow
                anchors.fill: parent
                anchors.margins: 16
                spacing: 16
                Rectangle {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 12
                    color: "#FFFFFF"
                    IconImage {
                        anchors.centerIn: parent
                        sourceSize.width: 32
                        sourceSize.height: 32
                        source: "qrc:/assets/icons/earth.svg"
                        color: Theme.accent
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    TextWidget {
                        Layout.fillWidth: true
                        styleKey: "h5"
                        font.weight: Font.Bold
                        color: Theme.background
                        text: "Split Tunneling"
                    }
                    TextWidget {
                        Layout.fillWidth: true
                        styleKey: "p2"
                        color: Theme.background
                        text: "Seçili uygulamalar için VPN kullan"
                    }
                }
                // Moves only once the new position is stored: a press asks
                // the controller, the controller's state draws the switch.
                Switch {
                    id: splitSwitch
                    // Assistive technology's press (and toggle) acts as a click.
                    Accessible.onPressAction: if (splitSwitch.enabled) splitSwitch.clicked()
                    Accessible.onToggleAction: if (splitSwitch.enabled) splitSwitch.clicked()
                    objectName: "splitSwitch"
                    // Checkable, for assistive technology: a press's own
                    // toggle is undone by binding to the state again.
                    checked: view.enabledShown
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Split Tunneling"
                    Accessible.checkable: true
                    Material.accent: "#3AE374"
                    onClicked: {
                        splitSwitch.checked = Qt.binding(function() { return view.enabledShown })
                        view.screen.setEnabled(!view.screen.enabled)
                    }
                    // Drawn here: the style's handle is a shadowed item that
                    // the software renderer leaves out.
                    indicator: Rectangle {
                        implicitWidth: 48
                        implicitHeight: 26
                        x: splitSwitch.leftPadding
                        y: (splitSwitch.height - height) / 2
                        radius: height / 2
                        color: splitSwitch.checked ? "#3AE374" : "#B0B0B0"
                        border.width: splitSwitch.visualFocus ? 2 : 0
                        border.color: Theme.accent
                        Rectangle {
                            width: 20
                            height: 20
                            radius: 10
                            y: 3
                            x: splitSwitch.checked ? parent.width - width - 3 : 3
                            color: "#FFFFFF"
                            Behavior on x { NumberAnimation { duration: 120 } }
                        }
                    }
                }
            }
        }

        // Where the tunnel service can only move chosen apps once they have
        // started, the user is told what that leaves open.
        TextWidget {
            objectName: "splitMovedWhenSeen"
            Layout.fillWidth: true
            visible: view.enabledShown && view.screen !== null && view.screen.movedWhenSeen
            styleKey: "p2"
            color: Theme.textMuted
            wrapMode: Text.WordWrap
            text: qsTr("split_tunneling_moved_when_seen")
        }

        TextField {
            id: search
            objectName: "splitSearch"
            Layout.fillWidth: true
            visible: view.enabledShown
            // Room for the search icon at the start, in either direction.
            leftPadding: view.LayoutMirroring.enabled ? 14 : 48
            rightPadding: view.LayoutMirroring.enabled ? 48 : 14
            color: "#FFFFFF"
            font.family: Theme.fontFamily
            font.pixelSize: 16
            placeholderText: "Ara..."
            text: view.screen ? view.screen.searchText : ""
            placeholderTextColor: Theme.textMuted
            Accessible.name: "Ara..."
            Material.accent: Theme.accent
            onTextChanged: view.screen.searchText = text
            background: Rectangle {
                radius: 8
                color: "#33FFFFFF"
            }
            IconImage {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                sourceSize.width: 22
                sourceSize.height: 22
                source: "qrc:/assets/icons/magnify.svg"
                color: Theme.textMuted
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.enabledShown

            BusyIndicator {
                objectName: "splitSpinner"
                anchors.centerIn: parent
                visible: !!view.screen && view.screen.loading
                running: visible
                Material.accent: Theme.accent
            }

            ListView {
                id: list
                objectName: "splitAppList"
                anchors.fill: parent
                visible: !!view.screen && !view.screen.loading
                clip: true
                model: view.screen ? view.screen.apps : []
                boundsBehavior: Flickable.StopAtBounds
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    height: 60

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 14
                        Rectangle {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            radius: 20
                            color: Theme.accent
                            Text {
                                objectName: "appInitial"
                                anchors.centerIn: parent
                                text: row.modelData.initial
                                color: "#FFFFFF"
                                font.family: Theme.fontFamily
                                font.pixelSize: 18
                                font.weight: Font.Bold
                            }
                        }
                        TextWidget {
                            objectName: "appName"
                            Layout.fillWidth: true
                            styleKey: "p2"
                            color: Theme.textPrimary
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                            text: row.modelData.name
                        }
                        Button {
                            id: openButton
                            // Assistive technology's press acts as a click.
                            Accessible.onPressAction: if (openButton.enabled) openButton.clicked()
                            objectName: "appOpen_" + row.index
                            visible: row.modelData.chosen
                            flat: true
                            text: qsTr("split_tunneling_open")
                            font.family: Theme.fontFamily
                            Accessible.name: text + " " + row.modelData.name
                            Material.foreground: Theme.accent
                            onClicked: view.screen.openApp(row.modelData.path) // qmllint disable unqualified
                        }
                        IconButton {
                            objectName: "appToggle_" + row.index
                            iconName: row.modelData.chosen ? "minus-circle" : "plus-circle"
                            iconColor: row.modelData.chosen ? "#FF3838" : "#3AE374"
                            label: (row.modelData.chosen ? "Remove " : "Add ") + row.modelData.name
                            onClicked: view.screen.toggleApp(row.modelData.path) // qmllint disable unqualified
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: "#1FFFFFFF"
                        visible: row.index < list.count - 1 // qmllint disable unqualified
                    }
                }
            }
        }

        // Keeps the card at the top while the list is hidden.
        Item {
            Layout.fillHeight: true
            visible: !view.enabledShown
        }
    }
}
