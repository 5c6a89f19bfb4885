import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// Wraps a screen with the area where an available update is offered: the
// card area, a 16-unit gap, and the wrapped screen centred in the rest, all in
// one vertically scrolling column. While an update is offered the card area is
// a collapsible header, 300 high, that scrolling shrinks to 92 and keeps
// pinned: the column ends with that much room to scroll.
Flickable {
    id: overlay

    // The in-app updater's controller; none until the root has created it.
    property UpdaterController updater: null
    // The wrapped screen.
    default property alias content: slot.data

    readonly property int expandedHeight: 300
    readonly property int collapsedHeight: 92
    readonly property bool offering: updater !== null && updater.offered === true

    contentWidth: width
    contentHeight: column.height
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Column {
        id: column
        width: overlay.width

        // Holds the header's place in the column; the header itself is drawn
        // above it, pinned at the top while it shrinks.
        Item {
            objectName: "updateCardArea"
            width: parent.width
            height: overlay.offering ? overlay.expandedHeight : 0
        }
        Item {
            width: parent.width
            height: overlay.offering ? 16 : 0
        }
        Item {
            id: slot
            width: parent.width
            height: Math.max(overlay.height - y, 0)
        }
        // Room to scroll the header down to its collapsed height.
        Item {
            width: parent.width
            height: overlay.offering ? overlay.expandedHeight - overlay.collapsedHeight : 0
        }
    }

    Rectangle {
        id: header
        objectName: "updateHeader"
        visible: overlay.offering
        y: Math.max(0, Math.min(overlay.contentY, overlay.expandedHeight - overlay.collapsedHeight))
        width: overlay.width
        height: overlay.expandedHeight - y
        color: Theme.background
        z: 1

        Loader {
            anchors.fill: parent
            anchors.margins: 12
            active: overlay.offering
            sourceComponent: UpdateCard {
                // Ids of this file, which qmllint (Qt 6.4) cannot follow
                // into the loaded component.
                updater: overlay.updater // qmllint disable unqualified
                compact: header.height < 100 // qmllint disable unqualified
            }
        }
    }
}
