import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// The application window: the navigation stack, the floating notice and, in
// right-to-left languages, a mirrored layout.
ApplicationWindow {
    id: window

    required property MyApp app

    title: app.title
    visible: false
    color: Theme.background
    font.family: Theme.fontFamily
    Material.theme: Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.seed

    Item {
        id: content
        anchors.fill: parent
        LayoutMirroring.enabled: window.app.localization.rightToLeft
        LayoutMirroring.childrenInherit: true

        StackView {
            id: stack
            objectName: "navigationStack"
            anchors.fill: parent

            function viewUrl(screen) {
                const path = screen.viewPath()
                return path.startsWith("qrc:") ? path : "qrc:/Lumaveil/" + path
            }
        }

        UpdateCardPopup {
            id: updateCardPopup
            updater: window.app.updater
        }

        AlertNotice {
            objectName: "alertNotice"
            host: window.app.notices
            windowHeight: window.height
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
        }
    }

    Connections {
        target: window.app.navigator
        function onChanged(operation, screen) {
            const props = { controller: screen }
            switch (operation) {
            case Navigator.Push:
                stack.push(stack.viewUrl(screen), props)
                break
            case Navigator.ReplaceAll:
                if (stack.depth === 0)
                    stack.push(stack.viewUrl(screen), props, StackView.Immediate)
                else
                    stack.replace(null, stack.viewUrl(screen), props)
                break
            case Navigator.Back:
                stack.pop()
                break
            }
        }
    }

    Connections {
        target: window.app.updater
        function onCardRequested() {
            updateCardPopup.open()
        }
    }

    Component.onCompleted: app.navigator.setViewHostAttached(true)
}
