pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A message under a form ("Wrong password."), shown while it has a text, that a screen reader announces as an
// alert. The label only paints it; the alert over it, named by the text, is made as the message shows and goes when
// its text does, as a notice is: Qt gives an object a place on the screen for a screen reader only if it has a size
// when the reader first meets it, and a hidden item has none, so a reader that met a hidden message would never
// learn where it stands. (A Label's own role would win over one set on it.)
Item {
    id: alert

    property string text
    property alias color: label.color
    property alias horizontalAlignment: label.horizontalAlignment

    visible: text.length > 0
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Label {
        id: label
        width: alert.width
        text: alert.text
        wrapMode: Text.Wrap
        Accessible.ignored: true // the alert's name
    }
    // A Repeater, not a Loader: Qt 6.4's Loader refuses a bound component of the file it is in.
    Repeater {
        model: alert.text.length > 0 ? 1 : 0
        delegate: Item {
            width: alert.width
            height: alert.height
            Accessible.role: Accessible.AlertMessage
            Accessible.name: alert.text
        }
    }
}
