import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Lumaveil

// Under the server card while the tunnel is up: the connection time, a small
// graph of the last minute's speed each way (what people look at), the data
// and speed down and up beside it, and the age of the last handshake in a
// quieter line. Right to left, the graph runs from the right edge too.
Rectangle {
    id: block

    // The ConnectionStatistics of the home screen.
    property var statistics: null
    // The view's own visibility: the statistics are asked for only while
    // this block can be seen.
    property bool seenByUser: false

    readonly property color downColor: "#3AE374"
    readonly property color upColor: "#4FC3F7"
    readonly property bool mirrored: LayoutMirroring.enabled

    implicitHeight: rows.implicitHeight + 32
    radius: 12
    color: "#66000000"
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("statistics_connection_time") + " " + (statistics ? statistics.duration : "")

    Binding {
        target: block.statistics
        property: "shown"
        value: block.seenByUser
        when: block.statistics !== null
    }

    ColumnLayout {
        id: rows
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            TextWidget {
                objectName: "statisticsDurationLabel"
                Layout.fillWidth: true
                styleKey: "p2"
                color: Theme.textPrimary
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                text: qsTr("statistics_connection_time")
            }
            TextWidget {
                objectName: "statisticsDuration"
                styleKey: "sh1"
                color: "#FFFFFF"
                wrapMode: Text.NoWrap
                text: block.statistics ? block.statistics.duration : ""
            }
        }

        // The last minute, one point a second; both lines share the scale
        // of the minute's peak.
        Item {
            id: graph
            objectName: "statisticsGraph"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Accessible.role: Accessible.Chart
            Accessible.name: qsTr("statistics_throughput")

            function points(rates) {
                const count = rates ? rates.length : 0
                const span = 59 // seconds across the width
                const peak = block.statistics ? block.statistics.peakRate : 1
                const out = []
                for (let i = 0; i < count; ++i) {
                    const age = count - 1 - i
                    const along = width * (span - age) / span
                    const x = block.mirrored ? width - along : along
                    out.push(Qt.point(x, height - 1 - (height - 2) * Math.min(1, rates[i] / peak)))
                }
                return out
            }

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: "#33000000"
            }
            Shape {
                objectName: "statisticsGraphShape"
                anchors.fill: parent
                ShapePath {
                    strokeColor: block.upColor
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    PathPolyline { path: graph.points(block.statistics ? block.statistics.upRates : []) }
                }
                ShapePath {
                    strokeColor: block.downColor
                    strokeWidth: 2
                    fillColor: "transparent"
                    PathPolyline { path: graph.points(block.statistics ? block.statistics.downRates : []) }
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 16
            rowSpacing: 2

            // The model never changes (a model that follows the counters
            // would have the Repeater make its rows anew every second, under
            // the layout's feet); the figures are bound inside each row.
            Repeater {
                model: [
                    { key: "statistics_download", arrow: "↓", down: true, name: "Download" },
                    { key: "statistics_upload", arrow: "↑", down: false, name: "Upload" }
                ]
                delegate: ColumnLayout {
                    id: side
                    required property var modelData
                    readonly property color tint: side.modelData.down ? block.downColor : block.upColor
                    readonly property string speed: !block.statistics ? ""
                                                    : side.modelData.down ? block.statistics.downSpeed
                                                                     : block.statistics.upSpeed
                    readonly property string total: !block.statistics ? ""
                                                    : side.modelData.down ? block.statistics.received
                                                                     : block.statistics.sent
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 0
                    TextWidget {
                        objectName: "statistics" + side.modelData.name + "Label"
                        Layout.fillWidth: true
                        styleKey: "p3"
                        color: side.tint
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        text: side.modelData.arrow + " " + qsTr(side.modelData.key)
                    }
                    TextWidget {
                        objectName: "statistics" + side.modelData.name + "Speed"
                        Layout.fillWidth: true
                        styleKey: "sh1"
                        color: "#FFFFFF"
                        wrapMode: Text.NoWrap
                        text: side.speed
                    }
                    TextWidget {
                        objectName: "statistics" + side.modelData.name + "Total"
                        Layout.fillWidth: true
                        styleKey: "p3"
                        color: Theme.textPrimary
                        wrapMode: Text.NoWrap
                        text: side.total
                    }
                }
            }
        }

        TextWidget {
            objectName: "statisticsHandshake"
            Layout.fillWidth: true
            visible: text !== ""
            styleKey: "p3"
            color: "#99FFFFFF"
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            text: block.statistics ? block.statistics.lastHandshake : ""
        }
    }
}
