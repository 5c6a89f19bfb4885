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

    // One direction: its name and colour, the current speed and the total.
    // Made once; only the texts follow the readings.
    component Side: ColumnLayout {
        id: side
        property string name
        property string label
        property color tint
        property string speed
        property string total
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 0
        TextWidget {
            objectName: "statistics" + side.name + "Label"
            Layout.fillWidth: true
            styleKey: "p3"
            color: side.tint
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            text: side.label
        }
        TextWidget {
            objectName: "statistics" + side.name + "Speed"
            Layout.fillWidth: true
            styleKey: "sh1"
            color: "#FFFFFF"
            wrapMode: Text.NoWrap
            text: side.speed
        }
        TextWidget {
            objectName: "statistics" + side.name + "Total"
            Layout.fillWidth: true
            styleKey: "p3"
            color: Theme.textPrimary
            wrapMode: Text.NoWrap
            text: side.total
        }
    }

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

            Side {
                name: "Download"
                label: "↓ " + qsTr("statistics_download")
                tint: block.downColor
                speed: block.statistics ? block.statistics.downSpeed : ""
                total: block.statistics ? block.statistics.received : ""
            }
            Side {
                name: "Upload"
                label: "↑ " + qsTr("statistics_upload")
                tint: block.upColor
                speed: block.statistics ? block.statistics.upSpeed : ""
                total: block.statistics ? block.statistics.sent : ""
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
