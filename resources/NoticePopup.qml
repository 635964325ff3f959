import QtQuick
import QtQuick.Controls

// A notice that opens as it is made, closes by itself `duration` ms after it opened, or on a press outside it,
// and then goes away.
Popup {
    id: notice
    // Locking closes it: nothing of the accounts shows over the lock page.
    property QtObject closes_with: null
    Connections {
        target: notice.closes_with
        ignoreUnknownSignals: true
        function onLocking() { notice.close() }
    }
    font.family: "Roboto"

    property string title
    property alias message: message_label.text
    property alias message_font: message_label.font
    property real wrap_width: 200
    property int duration: 1000
    // The size in a window of normal width; a narrower window takes the notice to its own width less a margin,
    // and a text that needs more lines makes it taller.
    property real preferred_width: 200
    property real preferred_height: 100

    anchors.centerIn: Overlay.overlay
    width: parent ? Math.min(preferred_width, parent.width - 32) : preferred_width
    height: Math.max(preferred_height, implicitHeight)
    // A notice the user must read (the backup notice, a failed save, a file that cannot be read) holds the
    // keyboard until it closes: nothing behind it acts on a key, and Escape or Enter close it. The mouse still
    // reaches the window: a press outside closes it and goes on. A short confirmation ("¡Copiado!") holds
    // nothing: the next key still goes where the user was typing.
    property bool holds_keys: false
    modal: false
    focus: holds_keys
    // Escape only where the notice holds the keys: Qt Quick holds back every shortcut of the window while a
    // popup closing on Escape shows.
    closePolicy: holds_keys ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnPressOutside
    padding: 14
    background: Rectangle {
        radius: 14
        color: "white"
        border.color: "#D9DEDB"
    }

    // Announced as an alert as it shows. (A Label's own role would win over one set on it.)
    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 8
        focus: notice.holds_keys
        Keys.onReturnPressed: notice.close()
        Keys.onEnterPressed: notice.close()
        Accessible.role: Accessible.AlertMessage
        Accessible.name: notice.title.length > 0 ? notice.title + ": " + message_label.text : message_label.text

        Label {
            visible: notice.title.length > 0
            width: parent.width
            text: notice.title
            Accessible.ignored: true // in the alert's name
            font.bold: true
            font.pixelSize: 16
            color: "#333333"
        }
        Label {
            id: message_label
            objectName: "notice_message"
            width: Math.min(parent.width, notice.wrap_width)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#333333"
            Accessible.ignored: true // the alert's name
        }
    }

    Timer {
        interval: notice.duration
        running: notice.opened
        onTriggered: notice.close()
    }
    Component.onCompleted: notice.open()
    onClosed: notice.destroy()
}
