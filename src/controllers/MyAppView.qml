import QtQuick
import Lumaveil

// The application window. Its first frame is the splash screen's logo on the
// dark background, drawn with Qt Quick alone; the navigation stack and what
// floats over it (MyAppContentView, with Qt Quick Controls) are made into it
// once they have loaded, behind that frame.
Window {
    id: window

    required property MyApp app
    // True once the content has been made.
    property bool contentReady: false
    // While nothing is on the content's stack (the splash screen as the
    // window draws it): set by the content.
    property bool logoShown: true

    title: app.title
    visible: false
    color: Theme.background

    // Where the splash screen's view will draw the same logo.
    Image {
        objectName: "firstFrameLogo"
        visible: window.logoShown
        anchors.centerIn: parent
        width: Math.min(implicitWidth, window.width - 20)
        fillMode: Image.PreserveAspectFit
        // Let go once a screen's view is drawn (576 KiB decoded).
        source: window.logoShown ? "image://assets/images/logo-big.png" : ""
        cache: false
    }
}
