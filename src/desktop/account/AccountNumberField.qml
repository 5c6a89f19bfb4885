import QtQuick
import QtQuick.Layouts
import Lumaveil

// The account-number field of the welcome screen: digits only, grouped by
// the screen's formatter, masked until the eye button shows it, with the
// validator's error below. Enter submits.
ColumnLayout {
    id: root

    required property WelcomeScreenDesktop screen
    property alias field: input
    signal submitted()

    spacing: 4

    DecoratedTextField {
        id: input
        objectName: "accountNumberField"
        Layout.fillWidth: true
        label: qsTr("enter_account_number")
        hasError: root.screen.fieldError !== ""
        echoMode: root.screen.obscureNumber ? TextInput.Password : TextInput.Normal
        inputMethodHints: Qt.ImhDigitsOnly
        rightPadding: eye.width + 8
        text: root.screen.numberText
        onTextEdited: {
            const shown = root.screen.editNumber(text, cursorPosition)
            if (text !== shown)
                text = shown
            cursorPosition = text.length
        }
        onAccepted: root.submitted()

        IconButton {
            id: eye
            objectName: "accountNumberEye"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            iconSize: 22
            iconColor: "#555555"
            // An open eye while masked, a struck-through one while shown.
            iconName: root.screen.obscureNumber ? "eye" : "eye-off"
            label: root.screen.obscureNumber ? "Show account number" : "Hide account number"
            onClicked: root.screen.toggleObscure()
        }
    }
    TextWidget {
        objectName: "accountNumberError"
        Layout.fillWidth: true
        visible: text !== ""
        styleKey: "p3"
        color: Theme.error
        text: root.screen.fieldError === "" ? "" : qsTr(root.screen.fieldError)
        Accessible.role: Accessible.AlertMessage
    }
}
