import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Lumaveil

// One row of server selection: a heading (favourites, recent), a country, a
// city or a server, drawn from the list model's roles. Countries and saved
// items show their flag; servers and cities carry the favourite star; a saved
// item the catalogue no longer lists is greyed.
ItemDelegate {
    id: row
    // Assistive technology's press acts as a click.
    Accessible.onPressAction: if (row.enabled) row.clicked()

    required property int index
    required property string kind
    required property string title
    required property string titleMarkup
    required property string subtitle
    required property bool expanded
    required property string flagUrl
    required property string flagText
    required property string protocolImage
    required property bool selected
    required property bool starred
    required property bool available
    required property int depth
    required property string accessibleName

    // The list's current row while the list has the keyboard.
    property bool current: false

    signal activated(int row)
    signal starToggled(int row)

    objectName: "serverRow_" + index
    height: kind === "section" ? 40 : subtitle !== "" ? 60 : kind === "server" ? 52 : 56
    leftPadding: 8 + 24 * depth
    rightPadding: 8
    highlighted: current
    enabled: kind !== "section"
    focusPolicy: Qt.NoFocus
    Accessible.role: kind === "section" ? Accessible.Heading
                     : kind === "server" ? Accessible.Button : Accessible.ListItem
    Accessible.name: accessibleName + (kind === "server" && selected ? ", selected" : "")
    onClicked: row.activated(index)

    contentItem: RowLayout {
        spacing: 12
        opacity: row.available ? 1 : 0.45

        // Countries and saved items: the flag, an image or its text.
        Item {
            visible: row.flagText !== ""
            Layout.preferredWidth: 40
            Layout.preferredHeight: 30
            Image {
                objectName: "flagImage"
                anchors.centerIn: parent
                width: 30
                height: 20
                visible: row.flagUrl !== ""
                source: row.flagUrl
                sourceSize.width: 60
                sourceSize.height: 40
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Text {
                objectName: "flagText"
                anchors.centerIn: parent
                visible: row.flagUrl === ""
                font.pixelSize: 20
                color: "#FCFCFC"
                text: row.flagText
            }
        }
        IconImage {
            visible: row.kind === "server"
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            sourceSize.width: 20
            sourceSize.height: 20
            source: "qrc:/assets/icons/server.svg"
            color: "#FFFFFF"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            TextWidget {
                objectName: "rowTitle"
                Layout.fillWidth: true
                styleKey: row.kind === "section" ? "sh2" : row.kind === "server" ? "h5" : "h4"
                color: row.kind === "section" ? "#B9B9B9" : "#FCFCFC"
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                // Styled text: the part that matches the search in the accent colour.
                textFormat: Text.StyledText
                text: row.titleMarkup
                Accessible.name: row.title
            }
            TextWidget {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                styleKey: "p3"
                color: "#B9B9B9"
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                text: row.subtitle
            }
        }
        Image {
            visible: row.kind === "server" && row.available
            Layout.preferredHeight: 30
            Layout.preferredWidth: sourceSize.height > 0 ? 30 * sourceSize.width / sourceSize.height : 30
            fillMode: Image.PreserveAspectFit
            source: row.kind === "server" && row.available ? row.protocolImage : ""
            asynchronous: true
        }
        IconButton {
            objectName: "favouriteStar"
            visible: row.kind === "server" || row.kind === "city"
            // The list's F key stars the current row; the mouse uses this.
            focusPolicy: Qt.NoFocus
            iconName: row.starred ? "star" : "star-outline"
            iconSize: 24
            iconColor: row.starred ? "#FFC940" : "#FFFFFF"
            label: row.starred ? qsTr("server_remove_favourite") : qsTr("server_add_favourite")
            Accessible.checkable: true
            Accessible.checked: row.starred
            onClicked: row.starToggled(row.index)
        }
        IconImage {
            objectName: row.kind === "server" ? "selectionMark" : "unfoldArrow"
            visible: row.kind !== "section" && row.available
            Layout.preferredWidth: row.kind === "server" ? 30 : 24
            Layout.preferredHeight: Layout.preferredWidth
            sourceSize.width: Layout.preferredWidth
            sourceSize.height: Layout.preferredWidth
            color: "#FFFFFF"
            source: row.kind === "server"
                    ? (row.selected ? "qrc:/assets/icons/checkbox-marked.svg"
                                    : "qrc:/assets/icons/checkbox-blank-outline.svg")
                    : (row.expanded ? "qrc:/assets/icons/chevron-up.svg"
                                    : "qrc:/assets/icons/chevron-down.svg")
        }
    }
}
