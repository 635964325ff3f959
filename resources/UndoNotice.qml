import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// "Deleted {name}" with an Undo control, at the window's foot, for five seconds; one for each deletion, stacked
// upwards. The deletion can be undone while it shows (Undo, or Ctrl+Z for the latest); then it is forgotten.
Popup {
    id: notice
    // Locking closes it: nothing of the accounts shows over the lock page.
    property QtObject closes_with: null
    Connections {
        target: notice.closes_with
        ignoreUnknownSignals: true
        function onLocking() { notice.close() }
    }
    objectName: "undo_notice"
    font.family: "Roboto"

    required property OTPApp app
    required property MainScreen main_screen
    required property int deletion
    required property string name
    property int place: 0 // 0 at the foot, then one row up for each older notice still showing
    property int duration: 5000

    // Called once the notice has closed and is going away.
    property var on_finished: null

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 16 - place * (height + 8) : 0
    width: parent ? Math.min(parent.width - 24, 380) : 0
    modal: false
    // Not on Escape, and not on a press outside: the notice stays for its five seconds, and no shortcut of the
    // window is held back while it shows.
    closePolicy: Popup.NoAutoClose
    padding: 8
    background: Rectangle {
        radius: 10
        color: "#333333"
    }

    // Announced as an alert, its Undo control inside it. (A Label's own role would win over one set here.)
    RowLayout {
        anchors.fill: parent
        spacing: 8
        Accessible.role: Accessible.AlertMessage
        Accessible.name: deleted_label.text
        Label {
            id: deleted_label
            Layout.fillWidth: true
            Layout.leftMargin: 8
            text: notice.app._("Deleted %1").arg(notice.name)
            Accessible.ignored: true // read out as the alert's name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 14
        }
        TextButton {
            id: undo_button
            objectName: "undo_button"
            text: notice.app._("Undo")
            flat: true
            focusPolicy: Qt.NoFocus
            contentItem: Text {
                text: undo_button.text
                font.bold: true
                font.pixelSize: 14
                color: "#7FE0B2"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            // The hover darkens, never lightens, the ground under the light text: 5.7:1 hovered, 8.2:1 not.
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: 32
                radius: 6
                color: undo_button.down ? "#555555" : undo_button.hovered ? "#4A4A4A" : "transparent"
            }
            onClicked: notice.main_screen.undo_delete(notice.deletion)
            Accessible.name: notice.app._("Undo deleting %1").arg(notice.name)
        }
    }

    Timer {
        interval: notice.duration
        running: notice.opened
        onTriggered: notice.close()
    }
    Connections {
        target: notice.main_screen
        function onDeletion_undone(deletion) {
            if (deletion === notice.deletion) {
                notice.close()
            }
        }
    }
    Component.onCompleted: notice.open()
    onClosed: {
        notice.main_screen.forget_delete(notice.deletion)
        const done = notice.on_finished
        if (done) {
            done()
        }
        notice.destroy()
    }
}
