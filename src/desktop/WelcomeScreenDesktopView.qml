import QtQuick
import Lumaveil

ScreenView {
    TextWidget {
        objectName: "welcomeScreenName"
        anchors.centerIn: parent
        styleKey: "h2"
        color: Theme.textPrimary
        text: "WelcomeScreenDesktop"
    }
}
