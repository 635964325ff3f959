import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A round button showing one icon glyph; its tooltip is also its name for screen readers. On the green bars
// (on_bar) it draws white and lightens when pressed, elsewhere grey and darkens.
ToolButton {
    id: button

    property string glyph
    property string tooltip
    property bool on_bar: false
    property int side: on_bar ? 44 : 40
    property int glyph_size: on_bar ? 24 : 20
    property color glyph_color: on_bar ? "white" : "#4A5550"
    property bool tip_shown: hovered

    Layout.preferredWidth: side
    Layout.preferredHeight: side
    background: Rectangle {
        radius: width / 2
        color: button.down ? (button.on_bar ? "#40FFFFFF" : "#26000000")
                           : button.hovered ? (button.on_bar ? "#26FFFFFF" : "#12000000") : "transparent"
    }
    contentItem: Text {
        text: button.glyph
        font.family: "Icons"
        font.pixelSize: button.glyph_size
        color: button.glyph_color
        opacity: button.enabled ? 1 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    ToolTip.visible: tip_shown
    ToolTip.delay: 600
    ToolTip.text: tooltip
    Accessible.name: tooltip
    // A screen reader's press does what a click does (Qt Quick's own press action does not click).
    Accessible.onPressAction: button.clicked()
}
