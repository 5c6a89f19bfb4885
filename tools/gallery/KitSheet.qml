import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Material
import Lumaveil

// The visual kit on one sheet: every text style, the button in its states and
// a decorated field.
ControlsScreenView {
    id: sheet

    Flickable {
        anchors.fill: parent
        anchors.margins: 32
        contentHeight: grid.implicitHeight
        clip: true

        RowLayout {
            id: grid
            width: parent.width
            spacing: 48

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 420
                spacing: 6
                Repeater {
                    model: ["h1", "h2", "h3", "h4", "h5", "h6", "sh1", "sh2", "sh3", "p1", "p2", "p3", "H1"]
                    TextWidget {
                        required property string modelData
                        styleKey: modelData
                        color: Theme.textPrimary
                        text: modelData + " · " + Theme.styleSize(modelData) + "/" + Theme.styleWeight(modelData) + "  Lumaveil VPN"
                    }
                }
                TextWidget {
                    styleKey: "p2"
                    color: Theme.textMuted
                    text: "p2 muted, weight 700 override"
                    font.weight: 700
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 16
                ButtonElevated {
                    objectName: "kitButton"
                    Layout.fillWidth: true
                    text: qsTr("connect")
                }
                ButtonElevated {
                    objectName: "kitBusyButton"
                    Layout.fillWidth: true
                    text: qsTr("connect")
                    isLoading: true
                }
                ButtonElevated {
                    objectName: "kitDestructiveButton"
                    Layout.fillWidth: true
                    text: qsTr("delete_account_delete_button")
                    backgroundColor: Theme.error
                }
                DecoratedTextField {
                    objectName: "kitField"
                    label: "Account number"
                    Layout.fillWidth: true
                    text: "1234 5678 1234 5678"
                }
                DecoratedTextField {
                    objectName: "kitErrorField"
                    label: "Account number, with an error"
                    Layout.fillWidth: true
                    text: "1234"
                    hasError: true
                }
            }
        }
    }
}
