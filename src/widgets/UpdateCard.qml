import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Lumaveil

// The offer of a newer build: icon, title, line and body, one action by state
// (download or skip, progress, restart), the release notes and, when a file
// failed, what failed with the way to try again. Compact (under 100 units of
// height) it keeps only the icon, the title and the line.
Rectangle {
    id: card

    required property UpdaterController updater
    property bool compact: false

    objectName: "updateCard"
    radius: 12
    color: "#2C3A55"
    border.color: "#3A4B6B"
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: card.compact ? 10 : 20
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            IconImage {
                objectName: "updateIcon"
                source: "qrc:/assets/icons/update.svg"
                sourceSize.width: 36
                sourceSize.height: 36
                color: Theme.accent
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                Accessible.role: Accessible.Graphic
                Accessible.name: card.updater.title
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                TextWidget {
                    objectName: "updateTitle"
                    Layout.fillWidth: true
                    text: card.updater.title
                    styleKey: "h5"
                    color: Theme.textPrimary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                TextWidget {
                    objectName: "updateLine"
                    Layout.fillWidth: true
                    text: card.updater.line
                    styleKey: "p2"
                    color: Theme.textMuted
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            IconButton {
                objectName: "releaseNotesButton"
                visible: !card.compact
                iconName: "file-document-outline"
                label: "Release notes"
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: "Release notes"
                onClicked: releaseNotes.open()
            }
        }

        TextWidget {
            objectName: "updateBody"
            visible: !card.compact
            Layout.fillWidth: true
            text: card.updater.body
            styleKey: "p2"
            color: Theme.textPrimary
        }

        TextWidget {
            objectName: "updateFailure"
            visible: !card.compact && card.updater.failure !== ""
            Layout.fillWidth: true
            text: card.updater.failure
            styleKey: "p3"
            color: Theme.error
            maximumLineCount: 2
            elide: Text.ElideMiddle
        }

        Item {
            visible: !card.compact
            Layout.fillHeight: true
        }

        RowLayout {
            objectName: "updateActions"
            visible: !card.compact
            Layout.fillWidth: true
            spacing: 12

            // A program folder the system manages is updated by its package
            // manager; the body says so and nothing is downloaded here.
            ButtonElevated {
                objectName: "downloadButton"
                visible: !card.updater.downloading && !card.updater.downloaded && !card.updater.managed
                Layout.fillWidth: false
                text: card.updater.failure !== "" ? "Try again" : "Download"
                onActivated: card.updater.downloadUpdate()
            }
            Button {
                id: skipButton
                // Assistive technology's press acts as a click.
                Accessible.onPressAction: if (skipButton.enabled) skipButton.clicked()
                objectName: "skipButton"
                visible: !card.updater.downloading && !card.updater.downloaded && !card.updater.mandatory
                flat: true
                text: "Skip this version"
                Material.foreground: Theme.textMuted
                Accessible.name: text
                onClicked: card.updater.skipThisVersion()
            }
            UpdateProgressButton {
                objectName: "progressButton"
                visible: card.updater.downloading
                text: card.updater.progressLabel
            }
            ButtonElevated {
                objectName: "restartButton"
                visible: card.updater.downloaded
                Layout.fillWidth: false
                text: card.updater.restartLabel
                onActivated: confirmation.open()
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }

    ReleaseNotesSheet {
        id: releaseNotes
        notes: card.updater.releaseNotes
    }

    RestartConfirmation {
        id: confirmation
        updater: card.updater
    }
}
