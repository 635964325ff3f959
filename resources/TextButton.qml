import QtQuick
import QtQuick.Controls

// A button whose press through a screen reader does what a click does (Qt Quick's own press action does not
// click).
Button {
    id: button
    Accessible.onPressAction: button.clicked()
}
