import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// The export of an encrypted store: an encrypted backup (the keys start there, so Enter makes it), the plain
// TXT and HTML, which first warn that they hold every secret in the clear, or an Aegis vault: sealed under a
// password typed twice (Enter in the first field goes to the second, Enter there seals), or without one after the
// same kind of warning. Tab moves between the controls, Enter presses the button with the keys, Escape cancels
// with nothing written.
Popup {
    id: popup
    objectName: "export_choice_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property ExportScreen export_screen
    readonly property bool vault_warning: export_screen.asking === ExportScreen.WARNING_AEGIS_PLAIN
    readonly property bool warning: export_screen.asking === ExportScreen.WARNING_PLAIN || vault_warning
    readonly property bool asking_password: export_screen.asking === ExportScreen.AEGIS_PASSWORD
    readonly property bool choosing: !warning && !asking_password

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
    // The warning takes the keys to its safe answer, Cancel; the vault's password step to its first field.
    onWarningChanged: first_button().forceActiveFocus()
    // Nothing typed for one vault stays for the next: its question ends by Escape or the lock as well as by a seal.
    onAsking_passwordChanged: {
        vault_password_field.clear()
        vault_repeat_field.clear()
        first_button().forceActiveFocus()
    }
    function first_button(): Item {
        if (warning) {
            return cancel_button
        }
        if (asking_password) {
            return vault_password_field
        }
        return encrypted_button
    }
    // The typed passwords leave the fields whatever the answer: a refused pair is typed again.
    function seal_vault() {
        export_screen.seal_aegis_vault(vault_password_field.text, vault_repeat_field.text)
        vault_password_field.clear()
        vault_repeat_field.clear()
        if (asking_password) {
            vault_password_field.forceActiveFocus()
        }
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
            text: popup.warning ? popup.app._("Export in the clear?")
                                : popup.asking_password ? popup.app._("Aegis vault") : popup.app._("Export the accounts")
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
            readonly property int problem: popup.asking_password ? popup.export_screen.password_problem
                                                                 : ExportScreen.NO_PROBLEM
            readonly property bool refused: problem !== ExportScreen.NO_PROBLEM
            text: popup.vault_warning
                  ? popup.app._("The Aegis vault file holds every secret in the clear: anyone who can read it can make your codes.")
                  : popup.warning
                  ? popup.app._("The TXT and HTML files hold every secret in the clear: anyone who can read them can make your codes.")
                  : problem === ExportScreen.EMPTY_PASSWORD ? popup.app._("Type a password.")
                  : problem === ExportScreen.PASSWORDS_DIFFER ? popup.app._("The two passwords are not the same.")
                  : popup.asking_password
                  ? popup.app._("Aegis and Velmar's restore open the vault with this password.")
                  : popup.app._("An encrypted backup opens with your password or your recovery key. The TXT and HTML files hold every secret in the clear.")
            font.pixelSize: 13
            color: popup.warning || refused ? "#C0392B" : "#6B7570"
            wrapMode: Text.Wrap
            Accessible.role: refused ? Accessible.AlertMessage : Accessible.StaticText
            Accessible.name: text
        }
        // As the lock page's: the characters hidden, kept out of the input method's memory.
        PasswordField {
            id: vault_password_field
            objectName: "export_vault_password_field"
            Layout.fillWidth: true
            visible: popup.asking_password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            placeholderText: popup.app._("Password")
            Accessible.name: placeholderText
            onAccepted: vault_repeat_field.forceActiveFocus()
        }
        PasswordField {
            id: vault_repeat_field
            objectName: "export_vault_repeat_field"
            Layout.fillWidth: true
            visible: popup.asking_password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            placeholderText: popup.app._("Repeat the password")
            Accessible.name: placeholderText
            onAccepted: popup.seal_vault()
        }
        ChoiceButton {
            id: seal_button
            objectName: "export_vault_seal_button"
            visible: popup.asking_password
            text: popup.app._("Save with this password")
            ink: "white"
            fill: "#29A670"
            onClicked: popup.seal_vault()
        }
        ChoiceButton {
            id: vault_plain_button
            objectName: "export_vault_plain_button"
            visible: popup.asking_password
            text: popup.app._("Without a password")
            onClicked: popup.export_screen.choose_plain_aegis_vault()
        }
        ChoiceButton {
            id: encrypted_button
            objectName: "export_encrypted_button"
            visible: popup.choosing
            text: popup.app._("Encrypted backup")
            ink: "white"
            fill: "#29A670"
            onClicked: popup.export_screen.choose_encrypted_backup()
        }
        ChoiceButton {
            id: plain_button
            objectName: "export_plain_button"
            visible: popup.choosing
            text: popup.app._("Plain TXT and HTML")
            onClicked: popup.export_screen.choose_plain_export()
        }
        ChoiceButton {
            id: vault_button
            objectName: "export_vault_button"
            visible: popup.choosing
            text: popup.app._("Aegis vault")
            onClicked: popup.export_screen.choose_aegis_vault()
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
