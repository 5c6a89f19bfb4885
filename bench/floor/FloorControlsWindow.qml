import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The floor with what the client's screens are built of: Qt Quick Controls
// (in the style QT_QUICK_CONTROLS_STYLE names), a navigation stack with a page on it, and the
// welcome screen's controls (a text field, two buttons with their busy
// indicators) in layouts. The difference to the bare floor is what the
// controls cost by themselves, whatever the client does with them.
Window {
    width: 950
    height: 650
    color: "#222d43"

    Control {
        anchors.fill: parent
        padding: 0

        StackView {
            id: stack
            anchors.fill: parent
        }
        Component {
            id: page
            Page {
                background: Rectangle { color: "#222d43" }
                ColumnLayout {
                    anchors.centerIn: parent
                    width: 450
                    spacing: 16
                    Text {
                        Layout.fillWidth: true
                        color: "#fcfcfc"
                        text: "Lumaveil VPN"
                    }
                    TextField {
                        Layout.fillWidth: true
                        focus: true
                    }
                    Repeater {
                        model: 2
                        Button {
                            Layout.fillWidth: true
                            implicitHeight: 56
                            text: "Lumaveil VPN"
                            BusyIndicator {
                                anchors.centerIn: parent
                                running: false
                                visible: false
                            }
                        }
                    }
                }
            }
        }
        Component.onCompleted: stack.push(page, {}, StackView.Immediate)
    }
}
