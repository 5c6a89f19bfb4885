import QtQuick
import Lumaveil

// What the application window holds: the navigation stack, the floating
// notice and the update card, in right-to-left languages a mirrored layout.
// Plain Qt Quick: the views made of Qt Quick Controls carry the application's
// font and colours for them themselves (ControlsScreenView).
Item {
    id: content

    required property MyApp app
    // The splash screen, when it was the only screen as the content was made:
    // the window's own logo draws it, and its view is made only once it has
    // an update to offer or another screen follows it.
    property Screen splashDrawnByWindow: null
    readonly property bool offering: app.updater !== null && app.updater.offered === true

    anchors.fill: parent
    LayoutMirroring.enabled: app.localization.rightToLeft
    LayoutMirroring.childrenInherit: true

    ScreenStack {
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
            if (content.splashDrawnByWindow) {
                if (operation === Navigator.Push)
                    content.showSplashView()
                else
                    content.dropSplash()
            }
            const props = { controller: screen }
            switch (operation) {
            case Navigator.Push:
                stack.push(stack.viewUrl(screen), props, false)
                break
            case Navigator.ReplaceAll:
                stack.replaceAll(stack.viewUrl(screen), props, stack.depth === 0)
                break
            case Navigator.Back:
                stack.pop()
                break
            }
        }
    }

    // The update card over the current screen (from the sidebar's footer or
    // the tray), made the first time it is asked for.
    property var updateCard: null

    Connections {
        target: content.app.updater
        function onCardRequested() {
            if (!content.updateCard)
                content.updateCard = Qt.createComponent("qrc:/Lumaveil/widgets/UpdateCardPopup.qml")
                    .createObject(content, { updater: content.app.updater })
            content.updateCard.open()
        }
    }

    // The window's logo stands for the splash screen until a view is on the
    // stack.
    Binding {
        target: content.Window.window
        property: "logoShown"
        value: stack.depth === 0
    }

    function showSplashView() {
        const splash = splashDrawnByWindow
        splashDrawnByWindow = null
        stack.push(stack.viewUrl(splash), { controller: splash }, true)
    }
    // The navigator lets a replaced screen go once its view has gone; this
    // one never had a view, so it is told so once the navigator has let it go.
    function dropSplash() {
        const splash = splashDrawnByWindow
        splashDrawnByWindow = null
        Qt.callLater(() => splash.viewDestroyed())
    }
    onOfferingChanged: {
        if (offering && splashDrawnByWindow)
            showSplashView()
    }

    // The screens put on the stack before the content was made are shown as
    // they stand, without a transition; from here on the stack follows the
    // navigator.
    Component.onCompleted: {
        const screens = app.navigator.screens()
        for (let i = 0; i < screens.length; ++i) {
            if (screens[i] !== splashDrawnByWindow)
                stack.push(stack.viewUrl(screens[i]), { controller: screens[i] }, true)
        }
        if (offering && splashDrawnByWindow)
            showSplashView()
        app.navigator.setViewHostAttached(true)
    }
}
