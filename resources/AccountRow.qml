import QtQuick
import Velmar

// One account in the list: name and issuer, pressed as a whole to select it, with QR code, edit and delete
// buttons.
Rectangle {
    id: row

    required property OTPApp app
    required property int index
    required property string name
    required property string issuer
    required property color background_color
    required property bool selected
    // The list has the keyboard: the selected row is framed.
    property bool list_focused: false

    signal select_requested(int row)
    signal delete_requested(int row)
    signal edit_requested(int row)
    signal qr_code_requested(int row)

    implicitHeight: 64
    color: background_color
    // A row the list keeps for reuse is out of the list until it is reused: hidden, so no screen reader finds it.
    ListView.onPooled: row.visible = false
    ListView.onReused: row.visible = true

    Rectangle {
        width: 4
        height: parent.height
        color: "#29A670"
        visible: row.selected
    }

    PlainButton {
        id: select_button
        objectName: "select_button"
        anchors.fill: parent
        activeFocusOnTab: false
        text: row.app._("Select %1").arg(row.name)
        onReleased: row.select_requested(row.index)
        // A screen reader's press has no release: it does what the release does.
        Accessible.onPressAction: row.select_requested(row.index)

        Rectangle {
            anchors.fill: parent
            color: select_button.pressed ? "#1A29A670" : "transparent"
        }
    }

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: buttons.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        TextLabel {
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: "Roboto"
            font.bold: row.selected
            font.pixelSize: 16
            color: "#222222"
        }
        TextLabel {
            width: parent.width
            text: row.issuer
            textFormat: Text.PlainText
            visible: row.issuer.length > 0
            elide: Text.ElideRight
            font.family: "Roboto"
            font.pixelSize: 13
            color: "#6B7570"
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        IconButton {
            id: qr_button
            objectName: "qr_button"
            // The selected row's controls follow the list in the Tab order, in reading order.
            activeFocusOnTab: row.selected
            // Left, it lets go of the list's focus too, so the next Tab into the list lands on the list itself.
            onActiveFocusChanged: {
                if (!activeFocus) {
                    focus = false
                }
            }
            glyph: "\uF432"
            tooltip: row.app._("Show QR code")
            // Every row has these three buttons: a screen reader hears which account each acts on.
            Accessible.name: row.app._("Show QR code for %1").arg(row.name)
            onReleased: row.qr_code_requested(row.index)
            // A screen reader's press has no release: it does what the release does.
            Accessible.onPressAction: row.qr_code_requested(row.index)
        }
        IconButton {
            id: edit_button
            objectName: "edit_button"
            // The selected row's controls follow the list in the Tab order, in reading order.
            activeFocusOnTab: row.selected
            // Left, it lets go of the list's focus too, so the next Tab into the list lands on the list itself.
            onActiveFocusChanged: {
                if (!activeFocus) {
                    focus = false
                }
            }
            glyph: "\uF3EB"
            tooltip: row.app._("Edit")
            Accessible.name: row.app._("Edit %1").arg(row.name)
            onReleased: row.edit_requested(row.index)
            // A screen reader's press has no release: it does what the release does.
            Accessible.onPressAction: row.edit_requested(row.index)
        }
        IconButton {
            id: delete_button
            objectName: "delete_button"
            // The selected row's controls follow the list in the Tab order, in reading order.
            activeFocusOnTab: row.selected
            // Left, it lets go of the list's focus too, so the next Tab into the list lands on the list itself.
            onActiveFocusChanged: {
                if (!activeFocus) {
                    focus = false
                }
            }
            glyph: "\uF1C0"
            tooltip: row.app._("Delete")
            Accessible.name: row.app._("Delete %1").arg(row.name)
            glyph_color: "#C0392B"
            onReleased: row.delete_requested(row.index)
            // A screen reader's press has no release: it does what the release does.
            Accessible.onPressAction: row.delete_requested(row.index)
        }
    }

    // One ring for the row's three controls, over the one with the keys: a row builds one item, not three.
    Rectangle {
        objectName: "control_focus_ring"
        readonly property Item target: qr_button.visualFocus ? qr_button
                                     : edit_button.visualFocus ? edit_button
                                     : delete_button.visualFocus ? delete_button : null
        visible: target !== null
        x: target ? buttons.x + target.x - 2 : 0
        y: target ? buttons.y + target.y - 2 : 0
        width: target ? target.width + 4 : 0
        height: target ? target.height + 4 : 0
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: "#F5B400"
    }

    Rectangle {
        objectName: "row_focus_mark"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: "#F5B400"
        visible: row.selected && row.list_focused
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#E6E9E7"
    }
}
