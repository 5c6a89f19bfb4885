import QtQuick

Window {
    width: 950
    height: 650
    color: "#222d43"

    Text {
        anchors.centerIn: parent
        color: "#fcfcfc"
        text: "Lumaveil VPN"
    }
}
