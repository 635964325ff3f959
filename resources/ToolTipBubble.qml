import QtQuick

// A button's tooltip: its text in a dark bubble under the button, shown 600 ms after the pointer came to rest on
// it, over everything else in the window and inside it.
Rectangle {
    id: bubble

    required property Item target
    required property string text

    readonly property Item over: target.Window.contentItem
    readonly property point under: over ? target.mapToItem(over, target.width / 2, target.height + 6)
                                         : Qt.point(0, 0)

    parent: over
    z: 1000
    x: over ? Math.max(4, Math.min(over.width - width - 4, under.x - width / 2)) : 0
    y: over && under.y + height > over.height ? under.y - target.height - height - 12 : under.y
    width: label.implicitWidth + 16
    height: label.implicitHeight + 10
    radius: 4
    color: "#E6333333"
    visible: false

    Text {
        id: label
        anchors.centerIn: parent
        text: bubble.text
        font.family: "Roboto"
        font.pixelSize: 12
        color: "white"
        // The button it belongs to carries the same text as its name.
        Accessible.ignored: true
    }
    Timer {
        interval: 600
        running: true
        onTriggered: bubble.visible = true
    }
}
