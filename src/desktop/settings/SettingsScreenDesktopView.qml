import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Qt.labs.platform as Platform
import Lumaveil

// The settings screen: the title bar, then the settings in sections:
// protection, start-up and diagnostics. Without a tunnel service to ask, a
// notice at the top says why the protection switches are disabled.
ControlsScreenView {
    id: view

    // The SettingsScreenDesktop controller.
    readonly property var screen: controller
    readonly property bool available: !!view.screen && view.screen.available

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            objectName: "settingsTitleBar"
            Layout.fillWidth: true
            title: qsTr("settings")
            onBackRequested: view.screen.back()
        }

        Flickable {
            id: flick
            objectName: "settingsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 56
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                width: Math.min(640, flick.width - 48)
                x: (flick.width - width) / 2
                y: 16
                spacing: 24

                // Why the switches cannot be used.
                Rectangle {
                    objectName: "settingsUnavailable"
                    visible: !!view.screen && !view.available && !view.screen.checking
                    Layout.fillWidth: true
                    implicitHeight: notice.implicitHeight + 28
                    radius: 12
                    color: "#26FF9F1A"
                    border.width: 1
                    border.color: "#80FF9F1A"

                    RowLayout {
                        id: notice
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.margins: 16
                        spacing: 12
                        IconImage {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 22
                            Layout.preferredHeight: 22
                            sourceSize.width: 22
                            sourceSize.height: 22
                            source: "qrc:/assets/icons/alert-circle.svg"
                            color: "#FFB547"
                        }
                        TextWidget {
                            objectName: "settingsUnavailableText"
                            Layout.fillWidth: true
                            styleKey: "p2"
                            color: Theme.textPrimary
                            text: qsTr("settings_service_unavailable")
                        }
                    }
                }

                SettingsSection {
                    objectName: "protectionSection"
                    title: qsTr("settings_protection")

                    SettingsRow {
                        objectName: "killSwitchRow"
                        first: true
                        iconName: "shield-check"
                        title: qsTr("kill_switch")
                        description: qsTr("kill_switch_description")

                        // A state, not a control: the kill switch is part of
                        // every connection.
                        Rectangle {
                            objectName: "killSwitchState"
                            implicitWidth: badge.implicitWidth + 24
                            implicitHeight: 28
                            radius: 14
                            color: "#263AE374"
                            border.width: 1
                            border.color: "#803AE374"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: qsTr("kill_switch") + ": " + qsTr("kill_switch_always_on")
                            RowLayout {
                                id: badge
                                anchors.centerIn: parent
                                spacing: 6
                                IconImage {
                                    Layout.preferredWidth: 14
                                    Layout.preferredHeight: 14
                                    sourceSize.width: 14
                                    sourceSize.height: 14
                                    source: "qrc:/assets/icons/lock.svg"
                                    color: "#3AE374"
                                }
                                TextWidget {
                                    styleKey: "p3"
                                    font.weight: Font.Bold
                                    color: "#3AE374"
                                    wrapMode: Text.NoWrap
                                    text: qsTr("kill_switch_always_on")
                                }
                            }
                        }
                    }

                    SettingsRow {
                        objectName: "lockdownRow"
                        iconName: "lock"
                        title: qsTr("lockdown_mode")
                        description: qsTr("lockdown_mode_description")

                        RowLayout {
                            spacing: 8
                            BusyIndicator {
                                objectName: "lockdownBusy"
                                Layout.preferredWidth: 28
                                Layout.preferredHeight: 28
                                visible: !!view.screen && view.screen.lockdownBusy
                                running: visible
                                Material.accent: Theme.accent
                            }
                            ToggleSwitch {
                                objectName: "lockdownSwitch"
                                label: qsTr("lockdown_mode")
                                on: !!view.screen && view.screen.lockdown
                                busy: !!view.screen && view.screen.lockdownBusy
                                enabled: view.available && !busy
                                onRequested: (wanted) => view.screen.setLockdown(wanted)
                            }
                        }
                    }

                    SettingsRow {
                        objectName: "allowLanRow"
                        iconName: "lan"
                        title: qsTr("allow_lan")
                        description: qsTr("allow_lan_description")

                        RowLayout {
                            spacing: 8
                            BusyIndicator {
                                objectName: "allowLanBusy"
                                Layout.preferredWidth: 28
                                Layout.preferredHeight: 28
                                visible: !!view.screen && view.screen.allowLanBusy
                                running: visible
                                Material.accent: Theme.accent
                            }
                            ToggleSwitch {
                                objectName: "allowLanSwitch"
                                label: qsTr("allow_lan")
                                on: !!view.screen && view.screen.allowLan
                                busy: !!view.screen && view.screen.allowLanBusy
                                enabled: view.available && !busy
                                onRequested: (wanted) => view.screen.setAllowLan(wanted)
                            }
                        }
                    }
                }

                SettingsSection {
                    objectName: "startupSection"
                    title: qsTr("settings_startup")

                    SettingsRow {
                        objectName: "connectOnStartRow"
                        first: true
                        iconName: "power"
                        title: qsTr("connect_on_start")
                        description: qsTr("connect_on_start_description")

                        ToggleSwitch {
                            objectName: "connectOnStartSwitch"
                            label: qsTr("connect_on_start")
                            on: !!view.screen && view.screen.connectOnStart
                            onRequested: (wanted) => view.screen.setConnectOnStart(wanted)
                        }
                    }

                    SettingsRow {
                        objectName: "startAtLoginRow"
                        iconName: "login"
                        title: qsTr("start_at_login")
                        description: qsTr("start_at_login_description")

                        ToggleSwitch {
                            objectName: "startAtLoginSwitch"
                            label: qsTr("start_at_login")
                            on: !!view.screen && view.screen.startAtLogin
                            enabled: !!view.screen && view.screen.startAtLoginAvailable
                            onRequested: (wanted) => view.screen.setStartAtLogin(wanted)
                        }
                    }
                }

                SettingsSection {
                    objectName: "diagnosticsSection"
                    title: qsTr("settings_diagnostics")

                    SettingsRow {
                        objectName: "exportDiagnosticsRow"
                        first: true
                        iconName: "file-document-outline"
                        title: qsTr("export_diagnostics")
                        description: qsTr("export_diagnostics_description")

                        RowLayout {
                            spacing: 8
                            BusyIndicator {
                                objectName: "diagnosticsBusy"
                                Layout.preferredWidth: 28
                                Layout.preferredHeight: 28
                                visible: !!view.screen && view.screen.diagnosticsBusy
                                running: visible
                                Material.accent: Theme.accent
                            }
                            Button {
                                id: exportDiagnosticsButton
                                // Assistive technology's press acts as a click.
                                Accessible.onPressAction: if (exportDiagnosticsButton.enabled) exportDiagnosticsButton.clicked()
                                objectName: "exportDiagnosticsButton"
                                text: qsTr("export_diagnostics_button")
                                enabled: !!view.screen && !view.screen.diagnosticsBusy
                                highlighted: true
                                Material.accent: Theme.accent
                                Accessible.name: qsTr("export_diagnostics")
                                onClicked: {
                                    saveDialog.currentFile = saveDialog.folder + "/"
                                            + view.screen.suggestedDiagnosticsName()
                                    saveDialog.open()
                                }
                            }
                        }
                    }

                    // What the last export came to.
                    TextWidget {
                        objectName: "diagnosticsOutcome"
                        readonly property int outcome: view.screen ? view.screen.diagnosticsOutcome : 0
                        visible: outcome !== 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 72
                        Layout.rightMargin: 16
                        Layout.bottomMargin: 16
                        styleKey: "p2"
                        color: outcome === 2 ? "#FF6B6B" : "#3AE374"
                        text: outcome === 2 ? qsTr("diagnostics_export_failed")
                                            : qsTr("diagnostics_exported")
                    }
                }
            }
        }
    }

    // Where the archive goes: the user's documents folder to begin with.
    Platform.FileDialog {
        id: saveDialog
        objectName: "diagnosticsSaveDialog"
        title: qsTr("export_diagnostics")
        fileMode: Platform.FileDialog.SaveFile
        folder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.DocumentsLocation)
        nameFilters: ["*.tar"]
        onAccepted: view.screen.exportDiagnostics(saveDialog.file)
    }
}
