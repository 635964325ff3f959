import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// "Discard changes?" over an editor whose form the user changed. Keyboard first: the keys start on "Keep
// editing", so Enter (and Escape) keep the form; "Discard" must be chosen.
Popup {
    id: popup
    objectName: "discard_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property AddAccountScreen add_account_screen

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 320) : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Whether the window lets it show: its controller wants it and the gate is open.
    required property bool shown
    visible: shown
    // Closed by the user, not hidden by the gate: closing it keeps editing.
    onClosed: {
        if (shown) {
            add_account_screen.keep_editing()
        }
    }
    onOpened: keep_button.forceActiveFocus()
    padding: 20
    background: Rectangle { radius: 14; color: "white" }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16
        Keys.onReturnPressed: popup.close()
        Keys.onEnterPressed: popup.close()

        Label {
            Layout.fillWidth: true
            text: popup.app._("Discard changes?")
            font.bold: true
            font.pixelSize: 16
            color: "#333333"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            TextButton {
                id: discard_button
                objectName: "discard_button"
                text: popup.app._("Discard")
                focusPolicy: Qt.StrongFocus
                contentItem: Text {
                    text: discard_button.text
                    font.pixelSize: 14
                    color: "#C0392B"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 110
                    implicitHeight: 38
                    radius: 19
                    color: discard_button.down ? "#F2D7D5" : discard_button.hovered ? "#FBEDEC" : "white"
                    border.width: discard_button.activeFocus ? 2 : 1
                    border.color: discard_button.activeFocus ? "#F5B400" : "#E0B4B0"
                }
                onClicked: popup.add_account_screen.discard_changes()
                Keys.onReturnPressed: popup.add_account_screen.discard_changes()
                Keys.onEnterPressed: popup.add_account_screen.discard_changes()
            }
            TextButton {
                id: keep_button
                objectName: "keep_editing_button"
                text: popup.app._("Keep editing")
                focusPolicy: Qt.StrongFocus
                contentItem: Text {
                    text: keep_button.text
                    font.pixelSize: 14
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 130
                    implicitHeight: 38
                    radius: 19
                    color: keep_button.down ? "#1F8A5C" : "#29A670"
                    border.width: keep_button.activeFocus ? 2 : 0
                    border.color: "#F5B400"
                }
                onClicked: popup.close()
            }
        }
    }
}
