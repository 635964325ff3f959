pragma ComponentBehavior: Bound
import QtQuick

// A round button showing one icon glyph; its tooltip is also its name for screen readers. On the green bars
// (on_bar) it draws white and lightens when pressed, elsewhere grey and darkens.
PlainButton {
    id: button

    property string glyph
    property string tooltip
    property bool on_bar: false
    property int side: on_bar ? 44 : 40
    property int glyph_size: on_bar ? 24 : 20
    property color glyph_color: on_bar ? "white" : "#4A5550"
    property bool tip_shown: hovered

    text: tooltip
    implicitWidth: side
    implicitHeight: side

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.pressed ? (button.on_bar ? "#40FFFFFF" : "#26000000")
                           : button.hovered ? (button.on_bar ? "#26FFFFFF" : "#12000000") : "transparent"
    }
    Text {
        anchors.fill: parent
        text: button.glyph
        font.family: "Icons"
        font.pixelSize: button.glyph_size
        color: button.glyph_color
        opacity: button.enabled ? 1 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    // Made each time it is to show, from its own file.
    Loader {
        active: button.tip_shown && button.tooltip.length > 0
        onActiveChanged: {
            if (active) {
                setSource("ToolTipBubble.qml", { target: button, text: button.tooltip })
            }
        }
    }
}
