import QtQuick

// What the main screen's buttons share, in plain Qt Quick items (the start builds no Qt Quick Controls): a mouse
// press acts on its release inside the button, Space acts while the button has the keyboard, which Tab brings (a
// click leaves the keyboard where it is). Screen readers meet a button with its name, whose press clicks it.
Item {
    id: button

    // The button's name for screen readers; a button showing text shows this.
    property string text
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed || space_held
    // Only the keyboard brings the focus here, so the focus mark shows whenever the button has it.
    readonly property bool visualFocus: activeFocus
    property bool space_held: false

    signal clicked()
    signal released()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: activeFocusOnTab
    Accessible.onPressAction: button.clicked()

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onReleased: {
            if (mouse.containsMouse) {
                button.released()
            }
        }
        onClicked: button.clicked()
    }
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            button.space_held = true
            event.accepted = true
        }
    }
    Keys.onReleased: function(event) {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && button.space_held) {
            button.space_held = false
            event.accepted = true
            button.released()
            button.clicked()
        }
    }
    onActiveFocusChanged: {
        if (!activeFocus) {
            space_held = false
        }
    }
}
