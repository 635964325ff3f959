pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// "Restore / import": every entry of the file with its fate, ticked to come in; Enter confirms, Escape
// cancels with nothing changed. After confirming, the report, which can be copied. A file sealed under a password
// of its own asks for it first: Enter tries it, a wrong one is told and asked again.
Popup {
    id: popup
    objectName: "import_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property ImportScreen import_screen
    readonly property bool previewing: import_screen.stage === ImportScreen.PREVIEW
    readonly property bool reporting: import_screen.stage === ImportScreen.REPORT
    readonly property bool asking_password: import_screen.stage === ImportScreen.PASSWORD

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 24, 460) : 0
    height: parent ? Math.min(parent.height - 40, implicitHeight) : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Whether the window lets it show: its controller wants it and the gate is open.
    required property bool shown
    visible: shown
    onOpened: take_focus()
    function take_focus() {
        if (asking_password) {
            password_field.forceActiveFocus()
        } else {
            entry_list.currentIndex = 0
            entry_list.forceActiveFocus()
        }
    }
    onAsking_passwordChanged: take_focus()
    Connections {
        target: popup.import_screen
        function onPassword_refused() {
            password_field.clear()
            password_field.forceActiveFocus()
        }
    }
    function submit_password() {
        if (asking_password && !import_screen.unlocking && password_field.text.length > 0) {
            import_screen.submit_password(password_field.text)
            password_field.clear()
        }
    }
    // Closed by the user, not hidden by the gate: the controller is told.
    onClosed: {
        if (shown) {
            import_screen.close()
        }
    }
    function press_enter() {
        if (asking_password) {
            submit_password()
        } else if (previewing) {
            import_screen.confirm()
        } else if (import_screen.stage !== ImportScreen.READING) {
            close()
        }
    }
    padding: 16
    background: Rectangle { radius: 14; color: "white" }

    // The content fills the popup's own content item: ids inside a contentItem would make Qt build it at once.
    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            objectName: "import_title"
            Layout.fillWidth: true
            text: popup.import_screen.title_text
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.bold: true
            font.pixelSize: 16
            color: "#333333"
        }
        Label {
            objectName: "import_message"
            Layout.fillWidth: true
            visible: text.length > 0
            text: popup.import_screen.stage === ImportScreen.READING ? popup.app._("Reading the file…")
                                                           : popup.import_screen.message_text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: popup.import_screen.message_warns ? "#C0392B" : "#6B7570"
            Accessible.role: popup.asking_password ? Accessible.AlertMessage : Accessible.StaticText
            Accessible.name: text
        }
        Label {
            id: password_label
            Layout.fillWidth: true
            visible: popup.asking_password
            text: popup.app._("Password")
            color: "#4A5550"
        }
        // As the lock page's: the characters hidden, kept out of the input method's memory; Enter tries it.
        TextField {
            id: password_field
            objectName: "import_password_field"
            Layout.fillWidth: true
            visible: popup.asking_password
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            enabled: !popup.import_screen.unlocking
            Accessible.name: password_label.text
            Accessible.passwordEdit: true
            onAccepted: popup.submit_password()
            Keys.onEnterPressed: popup.submit_password()
        }
        ListView {
            id: entry_list
            objectName: "import_entries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(contentHeight, 320)
            Layout.minimumHeight: count > 0 ? 48 : 0
            visible: count > 0
            clip: true
            model: popup.import_screen.entries
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { Accessible.name: popup.app._("Accounts") }
            // Space ticks or unticks the current entry; Enter confirms (or closes the report).
            Keys.onSpacePressed: popup.import_screen.toggle_ticked(currentIndex)
            Keys.onReturnPressed: popup.press_enter()
            Keys.onEnterPressed: popup.press_enter()
            delegate: ItemDelegate {
                id: entry_row
                required property int index
                required property string place
                required property string account
                required property string fate
                required property bool ticked
                required property bool tickable
                required property bool refused
                objectName: "import_entry_" + entry_row.index
                width: ListView.view.width
                highlighted: ListView.isCurrentItem
                focusPolicy: Qt.NoFocus
                onClicked: {
                    ListView.view.currentIndex = entry_row.index
                    popup.import_screen.toggle_ticked(entry_row.index)
                }
                Accessible.onPressAction: entry_row.clicked()
                // Read out as shown: the account, where it comes from and what restoring does with it.
                Accessible.name: entry_row.account.length > 0
                                 ? entry_row.account + ", " + entry_row.place + ", " + entry_row.fate
                                 : entry_row.place + ", " + entry_row.fate
                contentItem: RowLayout {
                    spacing: 8
                    CheckBox {
                        objectName: "import_tick_" + entry_row.index
                        checked: entry_row.ticked
                        enabled: popup.previewing && entry_row.tickable
                        focusPolicy: Qt.NoFocus
                        onToggled: popup.import_screen.set_ticked(entry_row.index, checked)
                        Accessible.name: popup.app._("Import %1").arg(entry_row.account)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: entry_row.account.length > 0 ? entry_row.account : entry_row.place
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: entry_row.highlighted ? "white" : "#333333" // on the current row's highlight
                        }
                        Label {
                            Layout.fillWidth: true
                            objectName: "import_fate_" + entry_row.index
                            text: entry_row.account.length > 0 ? entry_row.place + " · " + entry_row.fate
                                                               : entry_row.fate
                            textFormat: Text.PlainText
                            // A refusal's reason is read whole, however narrow the window: it wraps.
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: entry_row.highlighted ? "white" : entry_row.refused ? "#C0392B" : "#6B7570"
                        }
                    }
                }
            }
        }
        Label {
            objectName: "import_summary"
            Layout.fillWidth: true
            visible: text.length > 0
            text: popup.import_screen.summary_text
            wrapMode: Text.Wrap
            font.bold: popup.reporting
            font.pixelSize: 13
            color: "#333333"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            TextButton {
                objectName: "import_copy_button"
                visible: popup.reporting
                text: popup.app._("Copy report")
                flat: true
                onClicked: popup.import_screen.copy_report()
            }
            TextButton {
                objectName: "import_cancel_button"
                text: popup.previewing || popup.asking_password ? popup.app._("Cancel") : popup.app._("Close")
                flat: true
                onClicked: popup.close()
            }
            TextButton {
                id: confirm_button
                objectName: "import_confirm_button"
                visible: popup.previewing
                text: popup.app._("Restore")
                highlighted: true
                onClicked: popup.import_screen.confirm()
            }
            TextButton {
                objectName: "import_open_button"
                visible: popup.asking_password
                text: popup.import_screen.unlocking ? popup.app._("Opening…") : popup.app._("Open")
                enabled: !popup.import_screen.unlocking
                highlighted: true
                onClicked: popup.submit_password()
            }
        }
    }
}
