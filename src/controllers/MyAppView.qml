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

    title: app.title
    visible: false
    color: Theme.background

    // Where the splash screen's view will draw the same logo.
    Image {
        objectName: "firstFrameLogo"
        visible: !window.contentReady
        anchors.centerIn: parent
        width: Math.min(implicitWidth, window.width - 20)
        fillMode: Image.PreserveAspectFit
        // Let go once the splash screen's view draws it (576 KiB decoded).
        source: window.contentReady ? "" : "qrc:/assets/images/logo-big.png"
        cache: false
    }
}
