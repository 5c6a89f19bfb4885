import QtQuick
import Lumaveil

ScreenView {
    TextWidget {
        objectName: "homeScreenName"
        anchors.centerIn: parent
        styleKey: "h2"
        color: Theme.textPrimary
        text: "HomeScreenDesktop"
    }
}
