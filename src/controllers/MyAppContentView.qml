import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// What the application window holds: the navigation stack, the floating
// notice and the update card, in right-to-left languages a mirrored layout.
// A control, so that every control in it takes the application's font.
Control {
    id: content

    required property MyApp app

    anchors.fill: parent
    padding: 0
    font.family: Theme.fontFamily
    Material.theme: Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.seed
    LayoutMirroring.enabled: app.localization.rightToLeft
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

    AlertNotice {
        objectName: "alertNotice"
        host: content.app.notices
        windowHeight: content.height
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
    }

    Connections {
        target: content.app.navigator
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

    // The update card over the current screen (from the sidebar's footer or
    // the tray), made the first time it is asked for.
    property Popup updateCard: null

    Connections {
        target: content.app.updater
        function onCardRequested() {
            if (!content.updateCard)
                content.updateCard = Qt.createComponent("qrc:/Lumaveil/widgets/UpdateCardPopup.qml")
                    .createObject(content, { updater: content.app.updater })
            content.updateCard.open()
        }
    }

    // The screens put on the stack before the content was made are shown as
    // they stand, without a transition; from here on the stack follows the
    // navigator.
    Component.onCompleted: {
        const screens = app.navigator.screens()
        for (let i = 0; i < screens.length; ++i)
            stack.push(stack.viewUrl(screens[i]), { controller: screens[i] }, StackView.Immediate)
        app.navigator.setViewHostAttached(true)
    }
}
