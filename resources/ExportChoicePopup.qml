import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// The export of an encrypted store: an encrypted backup (the keys start there, so Enter makes it), or the plain
// TXT and HTML, which first warn that they hold every secret in the clear. Tab moves between the buttons, Enter
// presses the one with the keys, Escape cancels with nothing written.
Popup {
    id: popup
    objectName: "export_choice_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property ExportScreen export_screen
    readonly property bool warning: export_screen.asking === ExportScreen.WARNING_PLAIN

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 360) : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Whether the window lets it show: its controller wants it and the gate is open.
    required property bool shown
    visible: shown
    // Closed by the user, not hidden by the gate: nothing is exported.
    onClosed: {
        if (shown) {
            export_screen.cancel()
        }
    }
    onOpened: first_button().forceActiveFocus()
    // The warning takes the keys to its safe answer, Cancel.
    onWarningChanged: first_button().forceActiveFocus()
    function first_button(): Item {
        return warning ? cancel_button : encrypted_button
    }
    padding: 20
    background: Rectangle { radius: 14; color: "white" }

    component ChoiceButton: TextButton {
        id: choice
        property color ink: "#333333"
        property color fill: "white"
        focusPolicy: Qt.StrongFocus
        Layout.fillWidth: true
        Accessible.name: text
        contentItem: Text {
            text: choice.text
            font.pixelSize: 14
            color: choice.ink
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: choice.down ? Qt.darker(choice.fill, 1.1) : choice.fill
            border.width: choice.activeFocus ? 2 : 1
            border.color: choice.activeFocus ? "#F5B400" : "#C8D0CC"
        }
        Keys.onReturnPressed: choice.clicked()
        Keys.onEnterPressed: choice.clicked()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            objectName: "export_choice_title"
            Layout.fillWidth: true
            text: popup.warning ? popup.app._("Export in the clear?") : popup.app._("Export the accounts")
            font.bold: true
            font.pixelSize: 16
            color: "#333333"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            objectName: "export_choice_message"
            Layout.fillWidth: true
            text: popup.warning
                  ? popup.app._("The TXT and HTML files hold every secret in the clear: anyone who can read them can make your codes.")
                  : popup.app._("An encrypted backup opens with your password or your recovery key. The TXT and HTML files hold every secret in the clear.")
            font.pixelSize: 13
            color: popup.warning ? "#C0392B" : "#6B7570"
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ChoiceButton {
            id: encrypted_button
            objectName: "export_encrypted_button"
            visible: !popup.warning
            text: popup.app._("Encrypted backup")
            ink: "white"
            fill: "#29A670"
            onClicked: popup.export_screen.choose_encrypted_backup()
        }
        ChoiceButton {
            id: plain_button
            objectName: "export_plain_button"
            visible: !popup.warning
            text: popup.app._("Plain TXT and HTML")
            onClicked: popup.export_screen.choose_plain_export()
        }
        ChoiceButton {
            id: clear_button
            objectName: "export_clear_button"
            visible: popup.warning
            text: popup.app._("Export in the clear")
            ink: "#C0392B"
            onClicked: popup.export_screen.confirm_plain_export()
        }
        ChoiceButton {
            id: cancel_button
            objectName: "export_cancel_button"
            text: popup.app._("Cancel")
            onClicked: popup.close()
        }
    }
}
