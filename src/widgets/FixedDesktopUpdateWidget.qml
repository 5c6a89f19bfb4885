import QtQuick
import QtQuick.Controls.Material
import Lumaveil

// Wraps a screen with the area where an available update is offered: the
// card area, a 16-unit gap, and the wrapped screen centred in the rest, all in
// one vertically scrolling column. The card area stays empty until the
// updater (when there is one) reports an update that was not skipped.
Flickable {
    id: overlay

    // The in-app updater's controller; none until the updater is wired in.
    property QtObject updater: null
    // The card shown in the card area while an update is offered.
    property Component card: null
    // The wrapped screen.
    default property alias content: slot.data

    readonly property bool offering: updater !== null && updater.updateNeeded === true
                                     && updater.skipped !== true && card !== null

    contentWidth: width
    contentHeight: column.height
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Column {
        id: column
        width: overlay.width

        Loader {
            objectName: "updateCardArea"
            width: parent.width
            active: overlay.offering
            sourceComponent: overlay.card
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
    }
}
