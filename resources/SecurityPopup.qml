pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// The security settings: the password (on, changed, off), the recovery key shown once and typed back, opening
// through the system keyring, the idle time after which the window locks, the automatic backups, the folder the
// accounts are kept in, and an Aegis vault exported by hand. Keyboard first: each stage starts in its first field, Enter goes on, Escape closes.
Popup {
    id: popup
    objectName: "security_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property SecurityScreen security_screen
    required property LockScreen lock_screen
    required property bool shown
    visible: shown
    onClosed: {
        if (shown) {
            security_screen.close()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 380) : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    background: Rectangle { radius: 14; color: "white" }

    readonly property int stage: security_screen.stage
    // After the stage's page has taken its place.
    onStageChanged: first_field_later.restart()
    Timer {
        id: first_field_later
        interval: 0
        onTriggered: popup.first_field()
    }
    onOpened: popup.first_field()
    function first_field() {
        const first = {
            [SecurityScreen.Overview]: overview_first,
            [SecurityScreen.NewPassword]: new_password,
            [SecurityScreen.ShowRecoveryKey]: recovery_next,
            [SecurityScreen.ConfirmRecoveryKey]: recovery_typed,
            [SecurityScreen.ChangePassword]: current_password,
            [SecurityScreen.RemovePassword]: remove_current,
            [SecurityScreen.StoreFolder]: store_move_button,
        }[popup.stage]
        for (const field of [new_password, new_repeat, recovery_typed, current_password, changed_password,
                             changed_repeat, remove_current]) {
            field.clear()
        }
        if (first) {
            first.forceActiveFocus()
        }
    }

    component SecretField: PasswordField {
        required property string label
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        placeholderText: label
        Accessible.name: label
        enabled: !popup.security_screen.busy
    }
    // Enter presses the button that has the keys, as Space does. Named by its text from the start, not only once
    // a screen reader has turned accessibility on.
    component ActionButton: TextButton {
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
    component Heading: Label {
        Layout.fillWidth: true
        font.bold: true
        font.pixelSize: 16
        color: "#333333"
        wrapMode: Text.Wrap
    }
    component Body: Label {
        Layout.fillWidth: true
        color: "#4A5550"
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        // One stage shows at a time; the others take no room.
        ColumnLayout {
            id: stages
            Layout.fillWidth: true

            // Overview
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.stage === SecurityScreen.Overview
                spacing: 10
                Heading { text: popup.app._("Security") }
                Body {
                    text: popup.lock_screen.encrypted
                          ? popup.app._("The accounts are encrypted with your password.")
                          : popup.app._("The accounts are stored in the clear: any program you run can read them.")
                }
                ActionButton {
                    id: overview_first
                    objectName: "security_primary_button"
                    Layout.fillWidth: true
                    highlighted: true
                    text: popup.lock_screen.encrypted ? popup.app._("Lock now") : popup.app._("Turn on password protection…")
                    onClicked: popup.lock_screen.encrypted ? popup.lock_screen.lock()
                                                           : popup.security_screen.go_to(SecurityScreen.NewPassword)
                }
                ActionButton {
                    objectName: "change_password_button"
                    Layout.fillWidth: true
                    visible: popup.lock_screen.encrypted
                    text: popup.app._("Change password…")
                    onClicked: popup.security_screen.go_to(SecurityScreen.ChangePassword)
                }
                ActionButton {
                    objectName: "remove_password_button"
                    Layout.fillWidth: true
                    visible: popup.lock_screen.encrypted
                    text: popup.app._("Turn off password protection…")
                    onClicked: popup.security_screen.go_to(SecurityScreen.RemovePassword)
                }
                RowLayout {
                    Layout.fillWidth: true
                    Body {
                        id: idle_label
                        text: popup.app._("Lock after this many idle minutes (0: never)")
                    }
                    SpinBox {
                        objectName: "idle_minutes_box"
                        from: 0
                        to: 1440
                        editable: true
                        value: popup.security_screen.idle_minutes
                        onValueModified: popup.security_screen.idle_minutes = value
                        Accessible.name: idle_label.text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: popup.lock_screen.encrypted && popup.security_screen.keyring_offered
                    Body {
                        id: keyring_label
                        text: popup.app._("Open without the password on this machine (system keyring)")
                    }
                    Switch {
                        id: keyring_switch
                        objectName: "keyring_switch"
                        checked: popup.security_screen.keyring_on
                        enabled: !popup.security_screen.busy
                        onToggled: popup.security_screen.set_keyring_on(checked)
                        Keys.onReturnPressed: { toggle(); toggled() }
                        Keys.onEnterPressed: { toggle(); toggled() }
                        Accessible.name: keyring_label.text
                        // Toggling ends the binding: the switch shows what the store holds once it answers.
                        Connections {
                            target: popup.security_screen
                            function onKeyring_on_changed() { keyring_switch.checked = popup.security_screen.keyring_on }
                        }
                    }
                }
                // The folder is the store's, so it sits with the store's protection, not with the backups.
                ActionButton {
                    objectName: "store_folder_button"
                    Layout.fillWidth: true
                    enabled: !popup.security_screen.busy
                    text: popup.app._("Where the accounts are kept…")
                    onClicked: popup.security_screen.go_to(SecurityScreen.StoreFolder)
                }

                Heading {
                    Layout.topMargin: 6
                    text: popup.app._("Automatic backups")
                }
                Body {
                    objectName: "backup_state_text"
                    text: popup.security_screen.backup_folder.length === 0
                          ? popup.app._("Off. Velmar can write a backup into a folder you choose after each change, and read it back to check it.")
                          : popup.security_screen.backup_state
                    Accessible.name: text
                }
                Body {
                    objectName: "backup_folder_text"
                    visible: popup.security_screen.backup_folder.length > 0
                    text: popup.security_screen.backup_folder
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideMiddle
                    Accessible.name: popup.app._("Backup folder") + ": " + text
                }
                RowLayout {
                    Layout.fillWidth: true
                    ActionButton {
                        objectName: "backup_folder_button"
                        Layout.fillWidth: true
                        text: popup.security_screen.backup_folder.length === 0 ? popup.app._("Choose a folder…")
                                                                               : popup.app._("Change folder…")
                        onClicked: folder_dialog_loader.active = true
                    }
                    ActionButton {
                        objectName: "backup_off_button"
                        visible: popup.security_screen.backup_folder.length > 0
                        text: popup.app._("Turn off")
                        onClicked: popup.security_screen.set_backup_folder("")
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: popup.security_screen.backup_folder.length > 0
                    Body {
                        id: keep_label
                        text: popup.app._("Backups kept")
                    }
                    SpinBox {
                        objectName: "backup_keep_box"
                        from: 1
                        to: 1000
                        editable: true
                        value: popup.security_screen.backup_keep
                        onValueModified: popup.security_screen.backup_keep = value
                        Accessible.name: keep_label.text
                    }
                }
                // A copy by hand that Aegis reads, for a plain store too: the export control's question begins at
                // the vault's password.
                ActionButton {
                    objectName: "aegis_vault_button"
                    Layout.fillWidth: true
                    enabled: !popup.security_screen.busy
                    text: popup.app._("Export an Aegis vault…")
                    onClicked: popup.security_screen.export_aegis_vault()
                }
            }

            // NewPassword
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.stage === SecurityScreen.NewPassword
                spacing: 10
                Heading { text: popup.app._("Turn on password protection") }
                Body { text: popup.app._("Velmar will ask for this password when it starts and after it locks.") }
                SecretField {
                    id: new_password
                    objectName: "new_password_field"
                    label: popup.app._("New password")
                    onAccepted: new_repeat.forceActiveFocus()
                }
                SecretField {
                    id: new_repeat
                    objectName: "new_password_repeat_field"
                    label: popup.app._("Repeat the new password")
                    onAccepted: popup.security_screen.set_password(new_password.text, new_repeat.text)
                }
                ActionButton {
                    Layout.fillWidth: true
                    highlighted: true
                    enabled: !popup.security_screen.busy
                    text: popup.app._("Next")
                    onClicked: popup.security_screen.set_password(new_password.text, new_repeat.text)
                }
            }

            // ShowRecoveryKey
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.stage === SecurityScreen.ShowRecoveryKey
                spacing: 10
                Heading { text: popup.app._("Your recovery key") }
                Body {
                    text: popup.app._("If you forget the password, this key opens the accounts. Write it down and keep it somewhere safe: it is shown only now.")
                }
                TextEdit {
                    objectName: "recovery_key_text"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    text: popup.security_screen.recovery_key
                    font.family: "monospace"
                    font.pixelSize: 14
                    horizontalAlignment: TextEdit.AlignHCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: popup.app._("Recovery key") + ": " + text
                }
                ActionButton {
                    id: recovery_next
                    objectName: "recovery_next_button"
                    Layout.fillWidth: true
                    highlighted: true
                    text: popup.app._("I have written it down")
                    onClicked: popup.security_screen.go_to(SecurityScreen.ConfirmRecoveryKey)
                }
            }

            // ConfirmRecoveryKey
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.stage === SecurityScreen.ConfirmRecoveryKey
                spacing: 10
                Heading { text: popup.app._("Type the recovery key") }
                Body { text: popup.app._("Type the recovery key you wrote down, to show it is right.") }
                TextField {
                    id: recovery_typed
                    objectName: "recovery_typed_field"
                    Layout.fillWidth: true
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    placeholderText: "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
                    Accessible.name: popup.app._("Recovery key")
                    onAccepted: popup.security_screen.confirm_recovery_key(text)
                }
                RowLayout {
                    Layout.fillWidth: true
                    ActionButton {
                        Layout.fillWidth: true
                        text: popup.app._("Show it again")
                        onClicked: popup.security_screen.go_to(SecurityScreen.ShowRecoveryKey)
                    }
                    ActionButton {
                        Layout.fillWidth: true
                        highlighted: true
                        text: popup.app._("Turn on")
                        onClicked: popup.security_screen.confirm_recovery_key(recovery_typed.text)
                    }
                }
            }

            // ChangePassword
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.stage === SecurityScreen.ChangePassword
                spacing: 10
                Heading { text: popup.app._("Change password") }
                SecretField {
                    id: current_password
                    objectName: "current_password_field"
                    label: popup.app._("Current password")
                    onAccepted: changed_password.forceActiveFocus()
                }
                SecretField {
                    id: changed_password
                    objectName: "changed_password_field"
                    label: popup.app._("New password")
                    onAccepted: changed_repeat.forceActiveFocus()
                }
                SecretField {
                    id: changed_repeat
                    objectName: "changed_password_repeat_field"
                    label: popup.app._("Repeat the new password")
                    onAccepted: popup.security_screen.change_password(current_password.text, changed_password.text, changed_repeat.text)
                }
                ActionButton {
                    Layout.fillWidth: true
                    highlighted: true
                    enabled: !popup.security_screen.busy
                    text: popup.app._("Change password")
                    onClicked: popup.security_screen.change_password(current_password.text, changed_password.text, changed_repeat.text)
                }
            }

            // RemovePassword
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.stage === SecurityScreen.RemovePassword
                spacing: 10
                Heading { text: popup.app._("Turn off password protection") }
                Body { text: popup.app._("accounts.json will hold every secret in the clear again.") }
                SecretField {
                    id: remove_current
                    objectName: "remove_password_field"
                    label: popup.app._("Current password")
                    onAccepted: popup.security_screen.remove_password(text)
                }
                ActionButton {
                    Layout.fillWidth: true
                    enabled: !popup.security_screen.busy
                    text: popup.app._("Turn off")
                    onClicked: popup.security_screen.remove_password(remove_current.text)
                }
            }
            // StoreFolder
            ColumnLayout {
                Layout.fillWidth: true
                visible: popup.stage === SecurityScreen.StoreFolder
                spacing: 10
                Heading { text: popup.app._("Where the accounts are kept") }
                Body {
                    objectName: "store_folder_text"
                    text: popup.security_screen.store_folder
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideMiddle
                    Accessible.name: popup.app._("Accounts folder") + ": " + text
                }
                Body {
                    text: popup.app._("A folder that a file-sync engine shares with your other devices keeps them in step. Velmar starts again on the new folder.")
                }
                ActionButton {
                    id: store_move_button
                    objectName: "store_move_button"
                    Layout.fillWidth: true
                    enabled: !popup.security_screen.busy
                    text: popup.app._("Move to another folder…")
                    onClicked: store_dialog_loader.active = true
                }
                ActionButton {
                    objectName: "store_back_button"
                    Layout.fillWidth: true
                    visible: !popup.security_screen.store_in_standard_folder
                    enabled: !popup.security_screen.busy
                    text: popup.app._("Back to the standard folder")
                    onClicked: popup.security_screen.move_store_back()
                }
            }
        }

        AlertLabel {
            objectName: "security_message"
            Layout.fillWidth: true
            text: popup.security_screen.message
            color: popup.security_screen.busy ? "#4A5550" : "#C62828"
        }
        // Made on first use, from its own file: the dialog module is not loaded until a folder is asked for.
        Loader {
            id: folder_dialog_loader
            objectName: "backup_folder_dialog_loader"
            active: false
            source: "ChooseFolderDialog.qml"
            onLoaded: {
                item.title = popup.app._("Backup folder")
                item.currentFolder = popup.security_screen.backup_dialog_folder()
                item.open()
            }
        }
        Connections {
            target: folder_dialog_loader.item
            function onFolder_chosen(folder: url) {
                popup.security_screen.set_backup_folder_url(folder)
                folder_dialog_loader.active = false
            }
            function onRejected() {
                folder_dialog_loader.active = false
            }
        }
        Loader {
            id: store_dialog_loader
            objectName: "store_folder_dialog_loader"
            active: false
            source: "ChooseFolderDialog.qml"
            onLoaded: {
                item.title = popup.app._("Accounts folder")
                item.currentFolder = popup.security_screen.store_dialog_folder()
                item.open()
            }
        }
        Connections {
            target: store_dialog_loader.item
            function onFolder_chosen(folder: url) {
                store_dialog_loader.active = false
                popup.security_screen.move_store_url(folder)
            }
            function onRejected() {
                store_dialog_loader.active = false
            }
        }
        ActionButton {
            objectName: "security_close_button"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: popup.stage === SecurityScreen.Overview ? popup.app._("Close") : popup.app._("Back")
            onClicked: popup.stage === SecurityScreen.Overview ? popup.close()
                                                               : popup.security_screen.go_to(SecurityScreen.Overview)
        }
    }
}
