pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// The "add_account" screen: one form for a new account and for editing one. A Control only so that its
// controls take the app's font from it.
Control {
    id: page
    objectName: "add_account"
    font.family: "Roboto"
    padding: 0
    background: null

    required property OTPApp app
    required property ScreenManager sm
    required property AddAccountScreen add_account_screen
    required property QrScanScreen qr_scan_screen
    required property Intake intake

    // The window hands the keyboard to the page it shows; here it goes on to the first field, so typing and
    // Enter work at once, however the editor was opened.
    onActiveFocusChanged: {
        if (activeFocus) {
            name_field.input.forceActiveFocus()
        }
    }

    // Escape cancels while the editor shows. A popup over it that closes on Escape holds the window's shortcuts
    // back (Qt Quick does so), so Escape closes the popup first and the form stays as typed.
    Shortcut {
        sequence: "Escape"
        enabled: page.sm.current === ScreenManager.AddAccount
        onActivated: page.add_account_screen.on_keyboard(27)
    }

    Rectangle {
        id: editor_bar
        width: page.width
        height: 56
        color: "#29A670"
        z: 1

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            spacing: 4
            IconButton {
                id: cancel_button
                objectName: "cancel_button"
                on_bar: true
                glyph: "\uF04D"
                tooltip: page.app._("Cancel")
                onClicked: page.add_account_screen.on_cancel()
            }
            Label {
                text: page.add_account_screen.editing ? page.app._("Edit account") : page.app._("Add account")
                font.family: "SourGummy"
                font.weight: Font.Bold
                font.pixelSize: 22
                color: "white"
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            IconButton {
                on_bar: true
                id: editor_qr_button
                objectName: "editor_qr_button"
                glyph: "\uF432"
                tooltip: page.app._("Show QR code")
                activeFocusOnTab: false
                visible: page.add_account_screen.editing
                onClicked: page.add_account_screen.show_qr_code()
            }
            IconButton {
                on_bar: true
                id: scan_button
                objectName: "scan_button"
                glyph: "\uF433"
                tooltip: page.app._("Scan QR code")
                activeFocusOnTab: false
                enabled: !page.qr_scan_screen.busy
                tip_shown: hovered && !scan_menu.visible
                onClicked: scan_menu.open()

                Menu {
                    id: scan_menu
                    objectName: "scan_menu"
                    // Under the control, its right edge on the control's, so it stays inside the window.
                    x: scan_button.width - width
                    y: scan_button.height
                    MenuItem {
                        objectName: "scan_screen_item"
                        text: page.app._("From the screen")
                        onTriggered: page.qr_scan_screen.scan_screen()
                    }
                    MenuItem {
                        objectName: "scan_file_item"
                        text: page.app._("From an image file…")
                        onTriggered: file_dialog_loader.active = true
                    }
                    MenuItem {
                        objectName: "scan_clipboard_item"
                        text: page.app._("From the clipboard")
                        onTriggered: page.qr_scan_screen.scan_clipboard()
                    }
                }
            }
        }
    }

    // Made on first use, from its own file: the dialog module is not loaded until a file is asked for.
    Loader {
        id: file_dialog_loader
        objectName: "file_dialog_loader"
        active: false
        source: "OpenFileDialog.qml"
        onLoaded: {
            item.title = page.app._("Scan QR code")
            item.currentFolder = page.qr_scan_screen.start_folder
            item.nameFilters = [page.app._("Pictures") + " (*.png *.jpg *.jpeg *.bmp *.gif *.webp)",
                                page.app._("All files") + " (*)"]
            item.open()
        }
    }

    Connections {
        target: page.add_account_screen
        function onLink_opened() {
            name_field.input.forceActiveFocus()
        }
    }

    Connections {
        target: file_dialog_loader.item
        function onFile_chosen(file: url) {
            page.qr_scan_screen.scan_file_url(file)
            file_dialog_loader.active = false
        }
        function onRejected() {
            file_dialog_loader.active = false
        }
    }

    Flickable {
        id: form_scroll
        y: editor_bar.height
        width: page.width
        height: page.height - editor_bar.height
        contentWidth: width
        contentHeight: form.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: form
            x: 20
            y: 20
            width: form_scroll.width - 40
            spacing: 6

            FormField {
                id: name_field
                field_id: AddAccountScreen.NameInput
                input_name: "name_input"
                copy_tip: page.app._("Copy name")
                paste_tip: page.app._("Paste name")
                value: page.add_account_screen.name_text
                onEdited: text => page.add_account_screen.name_text = text
                label: page.app._("Name")
                placeholder: "alice@example.com"
            }
            FormField {
                field_id: AddAccountScreen.IssuerInput
                input_name: "issuer_input"
                copy_tip: page.app._("Copy issuer")
                paste_tip: page.app._("Paste issuer")
                value: page.add_account_screen.issuer_text
                onEdited: text => page.add_account_screen.issuer_text = text
                label: page.app._("Issuer")
                placeholder: "Example Inc."
            }
            FormField {
                field_id: AddAccountScreen.SecretInput
                input_name: "secret_input"
                copy_tip: page.app._("Copy secret")
                paste_tip: page.app._("Paste secret")
                value: page.add_account_screen.secret_text
                onEdited: text => page.add_account_screen.secret_text = text
                label: page.app._("Secret (Base32)")
                placeholder: "JBSWY3DPEHPK3PXP"
            }
            // The kind and the algorithm, in the order of totp_logic::CodeKind and Algorithm, which the editor counts.
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                ChoiceField {
                    input_name: "kind_input"
                    label: page.app._("Type")
                    choices: [page.app._("Time-based (TOTP)"), page.app._("Counter-based (HOTP)"), "Steam Guard"]
                    value: page.add_account_screen.kind_index
                    onChosen: index => page.add_account_screen.kind_index = index
                }
                ChoiceField {
                    input_name: "algorithm_input"
                    label: page.app._("Algorithm")
                    choices: ["SHA-1", "SHA-256", "SHA-512"]
                    value: page.add_account_screen.algorithm_index
                    onChosen: index => page.add_account_screen.algorithm_index = index
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                FormField {
                    visible: page.add_account_screen.digits_asked
                    field_id: AddAccountScreen.DigitsInput
                    input_name: "digits_input"
                    copy_tip: page.app._("Copy digits")
                    paste_tip: page.app._("Paste digits")
                    value: page.add_account_screen.digits_text
                    onEdited: text => page.add_account_screen.digits_text = text
                    label: page.app._("Digits")
                    placeholder: "6"
                }
                FormField {
                    visible: page.add_account_screen.period_asked
                    field_id: AddAccountScreen.PeriodInput
                    input_name: "period_input"
                    copy_tip: page.app._("Copy period")
                    paste_tip: page.app._("Paste period")
                    value: page.add_account_screen.period_text
                    onEdited: text => page.add_account_screen.period_text = text
                    label: page.app._("Period (s)")
                    placeholder: "30"
                }
                FormField {
                    visible: page.add_account_screen.counter_asked
                    field_id: AddAccountScreen.CounterInput
                    input_name: "counter_input"
                    copy_tip: page.app._("Copy counter")
                    paste_tip: page.app._("Paste counter")
                    value: page.add_account_screen.counter_text
                    onEdited: text => page.add_account_screen.counter_text = text
                    label: page.app._("Counter")
                    placeholder: "0"
                }
            }

            Label {
                id: status_label
                objectName: "status_label"
                Layout.fillWidth: true
                Layout.topMargin: 6
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14
                text: page.add_account_screen.status_text
                // The linter finds no QColor for the module's C++ types: the module names no QtQuick dependency.
                color: page.add_account_screen.status_color
            }

            TextButton {
                id: save_button
                objectName: "save_button"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                text: page.add_account_screen.save_glyph
                onClicked: page.add_account_screen.on_save_account()
                contentItem: Text {
                    text: save_button.text
                    font.family: "Icons"
                    font.pixelSize: 30
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: width / 2
                    color: save_button.pressed ? "#1F8A5C" : "#29A670"
                }
                Accessible.name: page.app._("Save")
            }

            // What a merge with another device's copy, or an edit, replaced: each version by its name, when and
            // where it changed (never its secret), and a control that puts it in the form, to be saved as any edit.
            TextLabel {
                objectName: "versions_heading"
                visible: versions.count > 0
                Layout.topMargin: 14
                text: page.app._("Earlier versions")
                font.pixelSize: 15
                font.weight: Font.Bold
                color: "#2E3833"
                Accessible.role: Accessible.Heading
            }
            Repeater {
                id: versions
                model: page.add_account_screen.versions
                delegate: RowLayout {
                    id: version
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 8

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        TextLabel {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: version.modelData.issuer === ""
                                  ? version.modelData.name
                                  : version.modelData.name + " · " + version.modelData.issuer
                            font.pixelSize: 14
                            color: "#2E3833"
                        }
                        TextLabel {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: version.modelData.changed
                            font.pixelSize: 12
                            color: "#6B7570"
                        }
                    }
                    TextButton {
                        id: restore_button
                        objectName: "restore_version_" + version.index
                        text: page.app._("Restore")
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: version.modelData.restore_name
                        Accessible.description: version.modelData.changed
                        contentItem: Text {
                            text: restore_button.text
                            font.pixelSize: 14
                            color: "#1F8A5C"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            implicitWidth: 96
                            implicitHeight: 34
                            radius: 17
                            color: restore_button.down ? "#D5EFE3" : restore_button.hovered ? "#EAF7F0" : "white"
                            border.width: restore_button.activeFocus ? 2 : 1
                            border.color: restore_button.activeFocus ? "#F5B400" : "#A9D9C2"
                        }
                        onClicked: page.add_account_screen.restore_version(version.index)
                        Keys.onReturnPressed: page.add_account_screen.restore_version(version.index)
                        Keys.onEnterPressed: page.add_account_screen.restore_version(version.index)
                    }
                }
            }
        }
    }

    // A choice among a few, under its label as a field is: Up and Down choose from the keyboard, Space opens the
    // list, Enter saves as in the fields.
    component ChoiceField: ColumnLayout {
        id: choice
        required property string input_name // its box's objectName, which tests find it by
        property string label
        property var choices
        property int value: -1 // the editor's choice; -1 shows none
        signal chosen(int index)
        Layout.fillWidth: true
        Layout.preferredWidth: 1 // two of a row share it evenly, whatever their texts' widths
        spacing: 4

        Label {
            text: choice.label
            font.pixelSize: 13
            color: "#4A5550"
        }
        ComboBox {
            id: box
            objectName: choice.input_name
            Layout.fillWidth: true
            // As tall as the fields beside and above it.
            Layout.preferredHeight: name_field.input.implicitHeight
            model: choice.choices
            currentIndex: choice.value
            font.pixelSize: 15
            Accessible.name: choice.label
            Accessible.description: box.displayText
            // The choice as plain text: the style's own is a text field a screen reader would meet unnamed,
            // while the box carries the label and the choice itself.
            contentItem: Text {
                leftPadding: 4
                rightPadding: 4
                text: box.displayText
                font: box.font
                color: box.palette.buttonText
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            onActivated: index => choice.chosen(index)
            Keys.onReturnPressed: event => box.save_unless_open(event)
            Keys.onEnterPressed: event => box.save_unless_open(event)
            function save_unless_open(event) {
                if (box.popup.visible) {
                    event.accepted = false
                } else {
                    page.add_account_screen.on_save_account()
                }
            }
        }
    }

    component FormField: ColumnLayout {
        id: field
        required property int field_id // an AddAccountScreen.Field, which the editor knows the field by
        required property string input_name // its input's objectName, which tests and screen readers find it by
        property string value // the editor's text behind this field
        // The field's own names for its copy and paste controls, which screen readers read out.
        property string copy_tip
        property string paste_tip
        signal edited(string text)
        property string label
        property string placeholder
        property alias input: text_field
        Layout.fillWidth: true
        spacing: 4

        Label {
            text: field.label
            font.pixelSize: 13
            color: "#4A5550"
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 2
            TextField {
                id: text_field
                objectName: field.input_name
                Layout.fillWidth: true
                text: field.value
                onTextEdited: field.edited(text)
                Accessible.name: field.label
                onAccepted: page.add_account_screen.on_save_account()
                placeholderText: field.placeholder
                selectByMouse: true
                font.pixelSize: 15
                // An account link pasted as the secret fills the whole form; any other text pastes as usual.
                Keys.onPressed: function(event) {
                    if (field.field_id === AddAccountScreen.SecretInput && event.matches(StandardKey.Paste)) {
                        event.accepted = page.intake.paste_link()
                    }
                }

                Connections {
                    target: page.add_account_screen
                    function onCursor_requested(id, column) {
                        if (id === field.field_id) {
                            text_field.cursorPosition = column
                        }
                    }
                }
            }
            IconButton {
                side: 34
                glyph_size: 17
                glyph_color: "#6B7570"
                glyph: "\uF18F"
                tooltip: field.copy_tip
                objectName: field.input_name + "_copy"
                activeFocusOnTab: false
                onClicked: page.add_account_screen.copy_text_to_clipboard(field.field_id)
            }
            IconButton {
                side: 34
                glyph_size: 17
                glyph_color: "#6B7570"
                glyph: "\uF192"
                tooltip: field.paste_tip
                objectName: field.input_name + "_paste"
                activeFocusOnTab: false
                onClicked: page.add_account_screen.paste_text_from_clipboard(field.field_id)
            }
        }
    }
}
