import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Lumaveil

// Server selection: a flat title bar with the back arrow and the logo, then
// the catalogue as a list that unfolds country → city → server. The list
// only creates rows that are on screen, whatever the catalogue's size.
ScreenView {
    id: view

    // The ChangeServerScreenDesktop controller.
    readonly property var screen: controller

    header: ToolBar {
        objectName: "serverTitleBar"
        height: 64
        Material.elevation: 0
        background: Rectangle { color: Theme.background }

        ToolButton {
            id: back
            objectName: "serverBackButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Back"
            onClicked: view.screen.goBack()
            contentItem: IconImage {
                source: "qrc:/assets/icons/arrow-left.svg"
                sourceSize: Qt.size(24, 24)
                color: "#FCFCFC"
                mirror: view.LayoutMirroring.enabled
            }
        }
        Image {
            anchors.centerIn: parent
            width: 240
            height: sourceSize.width > 0 ? 240 * sourceSize.height / sourceSize.width : 48
            fillMode: Image.PreserveAspectFit
            source: "qrc:/assets/images/logo-header.png"
            Accessible.role: Accessible.Graphic
            Accessible.name: "Lumaveil VPN"
        }
    }

    ListView {
        id: list
        objectName: "serverList"
        anchors.fill: parent
        anchors.leftMargin: view.width / 5
        anchors.rightMargin: view.width / 5
        anchors.topMargin: 16
        clip: true
        // Rows are cheap to make again; keeping a small margin only.
        cacheBuffer: 0
        reuseItems: true
        keyNavigationEnabled: true
        focus: true
        activeFocusOnTab: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.screen ? view.screen.servers : null
        Accessible.role: Accessible.List
        Accessible.name: "Servers"
        ScrollBar.vertical: ScrollBar { }

        Keys.onReturnPressed: activate(currentIndex)
        Keys.onEnterPressed: activate(currentIndex)
        Keys.onSpacePressed: activate(currentIndex)

        function activate(row) {
            if (row < 0)
                return
            const item = itemAtIndex(row)
            if (item && item.kind === "server")
                view.screen.chooseServer(row)
            else
                view.screen.servers.toggle(row)
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string kind
            required property string title
            required property bool expanded
            required property string flagUrl
            required property string flagText
            required property string protocolImage
            required property bool selected

            objectName: "serverRow_" + index
            width: ListView.view.width
            height: kind === "server" ? 52 : 56
            leftPadding: kind === "country" ? 8 : kind === "city" ? 32 : 56
            rightPadding: 8
            highlighted: ListView.isCurrentItem && list.activeFocus
            Accessible.role: kind === "server" ? Accessible.Button : Accessible.ListItem
            Accessible.name: kind === "server" ? title + (selected ? ", selected" : "") : title
            onClicked: {
                list.currentIndex = index
                list.activate(index)
            }

            contentItem: RowLayout {
                spacing: 12

                // Countries: the flag, an image or its text.
                Item {
                    visible: row.kind === "country"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 30
                    Image {
                        objectName: "flagImage"
                        anchors.centerIn: parent
                        width: 30
                        height: 20
                        visible: row.flagUrl !== ""
                        source: row.kind === "country" ? row.flagUrl : ""
                        sourceSize: Qt.size(60, 40)
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Text {
                        objectName: "flagText"
                        anchors.centerIn: parent
                        visible: row.flagUrl === ""
                        font.pixelSize: 20
                        color: "#FCFCFC"
                        text: row.flagText
                    }
                }
                IconImage {
                    visible: row.kind === "server"
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    sourceSize: Qt.size(20, 20)
                    source: "qrc:/assets/icons/server.svg"
                    color: "#FFFFFF"
                }
                TextWidget {
                    objectName: "rowTitle"
                    Layout.fillWidth: true
                    styleKey: row.kind === "server" ? "h5" : "h4"
                    color: "#FCFCFC"
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    text: row.title
                }
                Image {
                    visible: row.kind === "server"
                    Layout.preferredHeight: 30
                    Layout.preferredWidth: sourceSize.height > 0 ? 30 * sourceSize.width / sourceSize.height : 30
                    fillMode: Image.PreserveAspectFit
                    source: row.kind === "server" ? row.protocolImage : ""
                    asynchronous: true
                }
                IconImage {
                    objectName: row.kind === "server" ? "selectionMark" : "unfoldArrow"
                    Layout.preferredWidth: row.kind === "server" ? 30 : 24
                    Layout.preferredHeight: Layout.preferredWidth
                    sourceSize: Qt.size(Layout.preferredWidth, Layout.preferredWidth)
                    color: "#FFFFFF"
                    source: row.kind === "server"
                            ? (row.selected ? "qrc:/assets/icons/checkbox-marked.svg"
                                            : "qrc:/assets/icons/checkbox-blank-outline.svg")
                            : (row.expanded ? "qrc:/assets/icons/chevron-up.svg"
                                            : "qrc:/assets/icons/chevron-down.svg")
                }
            }
        }
    }
}
