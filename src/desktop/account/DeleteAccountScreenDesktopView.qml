import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Lumaveil

// Account deletion: why (a reason from the service's list) and a message,
// sent as a deletion or as feedback that keeps the account.
ControlsScreenView {
    id: view

    // The DeleteAccountScreenDesktop controller.
    readonly property var screen: controller

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            Layout.fillWidth: true
            onBackRequested: view.screen.back()
        }

        BusyIndicator {
            objectName: "reasonsSpinner"
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
            visible: !!view.screen && view.screen.isLoadingReasons
            running: visible
            Material.accent: Theme.accent
        }

        Flickable {
            id: flick
            objectName: "deleteForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !!view.screen && !view.screen.isLoadingReasons
            contentHeight: form.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: form
                x: view.width * 0.2
                y: 16
                width: view.width * 0.6
                spacing: 14

                TextWidget {
                    Layout.fillWidth: true
                    styleKey: "p1"
                    color: Theme.textMuted
                    text: qsTr("delete_account_subtitle")
                }

                RowLayout {
                    spacing: 8
                    IconImage {
                        sourceSize.width: 22
                        sourceSize.height: 22
                        source: "qrc:/assets/icons/help-circle.svg"
                        color: Theme.accent
                    }
                    TextWidget {
                        Layout.fillWidth: true
                        styleKey: "p2"
                        color: Theme.textPrimary
                        text: qsTr("delete_account_question_1")
                    }
                }
                ComboBox {
                    id: reasonBox
                    objectName: "reasonField"
                    Layout.fillWidth: true
                    model: view.screen ? view.screen.reasons : []
                    textRole: "reason"
                    valueRole: "id"
                    implicitHeight: 52
                    topInset: 0
                    bottomInset: 0
                    // Nothing is chosen until the user chooses: a new list
                    // keeps the chosen reason, or none.
                    // The box picks its first entry on a new list; the
                    // controller's choice is what it shows.
                    onCountChanged: showChoice.restart()
                    displayText: !!view.screen && view.screen.reason !== "" ? currentText : ""
                    font.family: Theme.fontFamily
                    Accessible.name: qsTr("delete_account_question_1")
                    onActivated: view.screen.reason = currentValue

                    // After the box has taken the new list in.
                    Timer {
                        id: showChoice
                        interval: 0
                        onTriggered: reasonBox.currentIndex = reasonBox.indexOfValue(view.screen.reason)
                    }
                    Material.foreground: "#222222"
                    background: Rectangle {
                        radius: 8
                        color: Theme.inputFill()
                        border.width: 1
                        border.color: Theme.inputBorder(reasonBox.enabled, reasonBox.activeFocus,
                                                        !!view.screen && view.screen.reasonError !== "")
                    }
                }
                TextWidget {
                    objectName: "reasonError"
                    visible: text !== ""
                    styleKey: "p3"
                    color: Theme.error
                    text: view.screen && view.screen.reasonError !== "" ? qsTr(view.screen.reasonError) : ""
                }

                RowLayout {
                    spacing: 8
                    IconImage {
                        sourceSize.width: 22
                        sourceSize.height: 22
                        source: "qrc:/assets/icons/code-tags.svg"
                        color: Theme.accent
                    }
                    TextWidget {
                        Layout.fillWidth: true
                        styleKey: "p2"
                        color: Theme.textPrimary
                        text: qsTr("delete_account_question_2")
                    }
                }
                TextArea {
                    id: messageField
                    objectName: "messageField"
                    Layout.fillWidth: true
                    // Grows with its text up to three lines, then scrolls.
                    Layout.maximumHeight: font.pixelSize * 3 * 1.4 + topPadding + bottomPadding
                    wrapMode: TextEdit.Wrap
                    color: "#222222"
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    placeholderText: ""
                    Accessible.name: qsTr("delete_account_question_2")
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: adviceButton
                    onTextChanged: view.screen.message = text
                    background: Rectangle {
                        radius: 8
                        color: Theme.inputFill()
                        border.width: 1
                        border.color: Theme.inputBorder(messageField.enabled, messageField.activeFocus,
                                                        !!view.screen && view.screen.messageError !== "")
                    }
                }
                TextWidget {
                    objectName: "messageError"
                    visible: text !== ""
                    styleKey: "p3"
                    color: Theme.error
                    text: view.screen && view.screen.messageError !== "" ? qsTr(view.screen.messageError) : ""
                }

                ButtonElevated {
                    id: adviceButton
                    objectName: "adviceButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: qsTr("delete_account_cancel_button")
                    isLoading: !!view.screen && view.screen.isSubmitting
                    onActivated: view.screen.sendFeedback()
                }
                ButtonElevated {
                    objectName: "deleteButton"
                    Layout.fillWidth: true
                    text: qsTr("delete_account_delete_button")
                    backgroundColor: Theme.error
                    isLoading: !!view.screen && view.screen.isSubmitting
                    onActivated: view.screen.deleteAccount()
                }
            }
        }
    }
}
