import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Lumaveil

// The delegates reach the screen through this file's ids; qmllint (Qt 6.4)
// cannot follow an id into a delegate that has required properties.
//
// The fifteen interface languages by their own names, with round flags; the
// selected one is filled and ticked. "save" applies it.
ControlsScreenView {
    id: view

    // The LanguageScreenDesktop controller.
    readonly property var screen: controller

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            Layout.fillWidth: true
            onBackRequested: view.screen.back()
        }

        Flickable {
            id: flick
            objectName: "languageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                x: view.width / 5
                y: 8
                width: view.width * 3 / 5
                spacing: 8

                Repeater {
                    model: view.screen ? view.screen.languages : []
                    delegate: AbstractButton {
                        id: row
                        // Assistive technology's press acts as a click.
                        Accessible.onPressAction: if (row.enabled) row.clicked()
                        required property var modelData
                        readonly property bool selected: !!view.screen && view.screen.selectedCode === modelData.code // qmllint disable unqualified

                        objectName: "language_" + modelData.code
                        Layout.fillWidth: true
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 12
                        bottomPadding: 12
                        // Checkable, so that assistive technology hears
                        // which language is chosen; a press's own toggle is
                        // undone by binding to the choice again.
                        checkable: true
                        checked: row.selected
                        Accessible.name: modelData.name
                        Accessible.checkable: true
                        onClicked: {
                            row.checked = Qt.binding(function() { return row.selected })
                            view.screen.select(modelData.code) // qmllint disable unqualified
                        }

                        background: Rectangle {
                            radius: 12
                            color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                                                : Theme.background
                            border.width: row.selected ? 2 : 1
                            border.color: row.selected ? Theme.accent
                                                       : row.visualFocus ? "#B3FFFFFF" : Qt.rgba(0.62, 0.62, 0.62, 0.3)
                        }
                        contentItem: RowLayout {
                            spacing: 14
                            // The flag images are round already: drawn
                            // square, they show as a circle.
                            Image {
                                objectName: "languageFlag"
                                Layout.preferredWidth: 36
                                Layout.preferredHeight: 36
                                source: row.modelData.flag
                                sourceSize.width: 72
                                sourceSize.height: 72
                                fillMode: Image.PreserveAspectCrop
                                smooth: true
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "languageName"
                                Layout.fillWidth: true
                                text: row.modelData.name
                                color: "#FFFFFF"
                                font.family: Theme.fontFamily
                                font.pixelSize: 16
                                font.weight: row.selected ? Font.Bold : Font.Normal
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideRight
                            }
                            IconImage {
                                objectName: "languageCheck"
                                visible: row.selected
                                Layout.preferredWidth: 22
                                Layout.preferredHeight: 22
                                sourceSize.width: 22
                                sourceSize.height: 22
                                source: "qrc:/assets/icons/check-circle.svg"
                                color: "#26DE81"
                            }
                        }
                    }
                }

                ButtonElevated {
                    objectName: "saveLanguage"
                    Layout.topMargin: 8
                    text: qsTr("save")
                    onActivated: view.screen.save()
                }
            }
        }
    }
}
