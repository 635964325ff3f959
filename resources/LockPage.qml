pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// The lock page over the whole window while the encrypted store is locked: the password first, Enter unlocks;
// the recovery key is the other way in, and the system keyring a third where the store has a secret kept there.
// A wrong try says so, and the next one waits a while, longer each time.
FocusScope {
    id: page
    objectName: "lock_page"

    required property OTPApp app
    required property LockScreen lock_screen
    property bool with_recovery_key: false

    // Nothing behind the page takes a click or a wheel turn.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: function(wheel) { wheel.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        color: "#F3F5F4"
    }

    function take_keys() {
        secret_field.forceActiveFocus()
    }
    function submit() {
        if (!page.lock_screen.busy && page.lock_screen.seconds_to_wait === 0 && secret_field.text.length > 0) {
            if (page.with_recovery_key) {
                page.lock_screen.unlock_with_recovery_key(secret_field.text)
            } else {
                page.lock_screen.unlock(secret_field.text)
            }
            secret_field.clear()
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        spacing: 14

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "\uF33E"
            font.family: "Icons"
            font.pixelSize: 48
            color: "#29A670"
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: page.app._("Velmar is locked")
            font.family: "Roboto"
            font.bold: true
            font.pixelSize: 20
            color: "#333333"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            id: field_label
            Layout.fillWidth: true
            text: page.with_recovery_key ? page.app._("Recovery key") : page.app._("Password")
            font.family: "Roboto"
            color: "#4A5550"
        }
        PasswordField {
            id: secret_field
            objectName: "lock_secret_field"
            Layout.fillWidth: true
            focus: true
            echoMode: page.with_recovery_key ? TextInput.Normal : TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            enabled: !page.lock_screen.busy
            placeholderText: page.with_recovery_key ? "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" : ""
            Accessible.name: field_label.text
            onAccepted: page.submit()
        }
        TextButton {
            id: unlock_button
            objectName: "unlock_button"
            Layout.fillWidth: true
            text: page.lock_screen.busy ? page.app._("Unlocking…")
                  : page.lock_screen.seconds_to_wait > 0 ? page.app._("Wait %1 s").arg(page.lock_screen.seconds_to_wait)
                  : page.app._("Unlock")
            enabled: !page.lock_screen.busy && page.lock_screen.seconds_to_wait === 0
            highlighted: true
            onClicked: page.submit()
        }
        AlertLabel {
            objectName: "lock_message"
            Layout.fillWidth: true
            text: page.lock_screen.message
            color: "#C62828"
            horizontalAlignment: Text.AlignHCenter
        }
        TextButton {
            id: switch_button
            objectName: "lock_switch_button"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: page.with_recovery_key ? page.app._("Use the password") : page.app._("Use the recovery key")
            onClicked: {
                page.with_recovery_key = !page.with_recovery_key
                secret_field.clear()
                page.take_keys()
            }
        }
        TextButton {
            objectName: "lock_keyring_button"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            visible: page.lock_screen.keyring_offered
            text: page.app._("Open with the system keyring")
            onClicked: page.lock_screen.unlock_with_keyring()
        }
    }
}
