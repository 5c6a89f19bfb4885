import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Lumaveil

// Server selection: a flat title bar with the back arrow and the logo, the
// search field, then the favourites, the recent servers and the catalogue
// as one list that unfolds country → city → server. The list only creates
// rows that are on screen, whatever the catalogue's size.
//
// Keys: arrows move through the rows, the forward arrow (Right, or Left when
// mirrored) unfolds and the other folds or steps out to the parent row,
// Enter chooses, F stars; any other character typed goes to the search, and
// Escape empties it.
ControlsScreenView {
    id: view

    // The ChangeServerScreenDesktop controller.
    readonly property var screen: controller
    readonly property var servers: view.screen ? view.screen.servers : null

    function typeIntoSearch(text: string) {
        search.forceActiveFocus()
        search.insert(search.cursorPosition, text)
    }

    // Opened to search: the field has the keyboard once the screen is in.
    onActivated: search.forceActiveFocus()

    Keys.onPressed: (event) => {
        const plain = !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
        if (event.key === Qt.Key_Escape && search.text !== "") {
            search.clear()
            event.accepted = true
        } else if (plain && event.text.length > 0 && event.text.charCodeAt(0) > 32
                   && event.text.charCodeAt(0) !== 127) {
            view.typeIntoSearch(event.text)
            event.accepted = true
        }
    }

    header: ToolBar {
        objectName: "serverTitleBar"
        height: 64
        Material.elevation: 0
        background: Rectangle { color: Theme.background }

        ToolButton {
            id: back
            // Assistive technology's press acts as a click.
            Accessible.onPressAction: if (back.enabled) back.clicked()
            objectName: "serverBackButton"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Back"
            onClicked: view.screen.goBack()
            contentItem: IconImage {
                source: "qrc:/assets/icons/arrow-left.svg"
                sourceSize.width: 24
                sourceSize.height: 24
                color: "#FCFCFC"
                mirror: view.LayoutMirroring.enabled
            }
        }
        Image {
            anchors.centerIn: parent
            width: 240
            height: sourceSize.width > 0 ? 240 * sourceSize.height / sourceSize.width : 48
            fillMode: Image.PreserveAspectFit
            source: "image://assets/images/logo-header.png"
            Accessible.role: Accessible.Graphic
            Accessible.name: "Lumaveil VPN"
        }
    }

    TextField {
        id: search
        objectName: "serverSearchField"
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: view.width / 5
        anchors.rightMargin: view.width / 5
        // Typing starts searching at once.
        focus: true
        leftPadding: 44
        rightPadding: 44
        placeholderText: qsTr("server_search_placeholder")
        placeholderTextColor: "#B9B9B9"
        color: "#FCFCFC"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.styleSize("p1")
        selectByMouse: true
        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("server_search_placeholder")
        onTextChanged: view.servers.query = text
        Keys.onEscapePressed: (event) => {
            event.accepted = text !== ""
            clear()
        }
        Keys.onDownPressed: list.enter()
        Keys.onReturnPressed: list.enter()
        Keys.onEnterPressed: list.enter()

        IconImage {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            sourceSize.width: 22
            sourceSize.height: 22
            source: "qrc:/assets/icons/magnify.svg"
            color: "#B9B9B9"
        }
        IconButton {
            objectName: "serverSearchClear"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: search.text !== ""
            iconName: "close"
            iconSize: 20
            iconColor: "#B9B9B9"
            label: qsTr("server_search_clear")
            onClicked: search.clear()
        }
    }

    TextWidget {
        objectName: "serverSearchEmpty"
        anchors.top: search.bottom
        anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        visible: view.servers !== null && view.servers.searching && view.servers.count === 0
        styleKey: "p1"
        color: "#B9B9B9"
        wrapMode: Text.NoWrap
        text: qsTr("server_search_no_results")
    }

    ListView {
        id: list
        objectName: "serverList"
        anchors.top: search.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: view.width / 5
        anchors.rightMargin: view.width / 5
        anchors.topMargin: 8
        clip: true
        // Rows are cheap to make again; keeping a small margin only.
        cacheBuffer: 0
        reuseItems: true
        keyNavigationEnabled: true
        activeFocusOnTab: true
        boundsBehavior: Flickable.StopAtBounds
        model: view.servers
        Accessible.role: Accessible.List
        Accessible.name: "Servers"
        ScrollBar.vertical: ScrollBar { }

        // From the search field: to the first row there is.
        function enter() {
            if (count === 0)
                return
            forceActiveFocus()
            if (currentIndex < 0 || currentIndex >= count)
                currentIndex = 0
        }

        Keys.onPressed: (event) => {
            const forward = view.LayoutMirroring.enabled ? Qt.Key_Left : Qt.Key_Right
            const backward = view.LayoutMirroring.enabled ? Qt.Key_Right : Qt.Key_Left
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                view.screen.activate(currentIndex)
            else if (event.key === forward)
                view.servers.setExpanded(currentIndex, true)
            else if (event.key === backward)
                currentIndex = view.servers.foldOrParent(currentIndex)
            else if (event.key === Qt.Key_F && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier)))
                view.servers.toggleFavourite(currentIndex)
            else
                return
            event.accepted = true
        }

        delegate: ServerRow {
            width: ListView.view.width
            current: ListView.isCurrentItem && ListView.view.activeFocus
            onActivated: (row) => {
                ListView.view.currentIndex = row
                view.screen.activate(row)
            }
            onStarToggled: (row) => view.servers.toggleFavourite(row)
        }
    }
}
