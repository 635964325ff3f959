pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A message under a form ("Wrong password."), shown while it has a text, that a screen reader announces as an
// alert. As a notice, it is made as it shows and goes when its text does: Qt gives an object a place on the screen
// for a screen reader only if it has a size when the reader first meets it, and a hidden item has none, so a
// reader that met a hidden message would never learn where it stands. The item made is the alert, named by the
// text; the label in it only paints it. (A Label's own role would win over one set on it.)
Loader {
    id: alert

    property string text
    property color color
    property int horizontalAlignment: Text.AlignLeft

    active: text.length > 0
    visible: active
    sourceComponent: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.text

        Label {
            id: label
            width: parent.width
            text: alert.text
            color: alert.color
            horizontalAlignment: alert.horizontalAlignment
            wrapMode: Text.Wrap
            Accessible.ignored: true // the alert's name
        }
    }
}
