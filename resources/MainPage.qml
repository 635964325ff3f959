pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// The "main" screen: the selected account's code with its countdown, and the list of accounts.
Item {
    id: page
    objectName: "main"

    required property OTPApp app
    required property ScreenManager sm
    required property MainScreen main_screen
    required property ImportScreen import_screen

    Rectangle {
        id: top_bar
        objectName: "top_bar"
        width: page.width
        height: 56
        color: "#29A670"
        z: 1

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 6
            spacing: 2

            Image {
                source: page.app.get_image_path("logoVELMARr.png")
                sourceSize.width: 30
                sourceSize.height: 30
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
            }
            Label {
                text: "Velmar"
                font.family: "SourGummy"
                font.weight: Font.Bold
                font.pixelSize: 22
                color: "white"
                Layout.leftMargin: 8
            }
            Label {
                text: page.app.version
                font.pixelSize: 11
                color: "#D7F0E4"
                Layout.alignment: Qt.AlignBottom
                Layout.bottomMargin: 16
                Layout.leftMargin: 4
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            IconButton {
                on_bar: true
                id: add_button
                objectName: "add_button"
                glyph: "\uF415"
                tooltip: page.app._("Add account")
                onClicked: {
                    page.sm.current = "add_account"
                    page.sm.direction = "left"
                }
            }
            IconButton {
                on_bar: true
                id: export_button
                objectName: "export_button"
                glyph: "\uF1DA"
                tooltip: page.app._("Export backup to Downloads")
                onClicked: page.main_screen.export_accounts()
            }
            IconButton {
                on_bar: true
                id: import_button
                objectName: "import_button"
                glyph: "\uF06F"
                tooltip: page.app._("Restore / import")
                onClicked: file_dialog_loader.active = true
            }
            IconButton {
                on_bar: true
                id: donations_button
                objectName: "donations_button"
                glyph: "\uF176"
                tooltip: page.app._("Support development")
                onClicked: page.main_screen.open_donations()
            }
        }
    }

    Flickable {
        id: main_scroll
        objectName: "main_scroll"
        y: top_bar.height
        width: page.width
        height: page.height - top_bar.height
        contentWidth: width
        contentHeight: Math.max(height, code_card.height + 32 + list_header.height + 180)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Rectangle {
            id: code_card
            x: 16
            y: 16
            width: main_scroll.width - 32
            height: code_column.implicitHeight + 40
            radius: 16
            color: "white"
            border.color: "#E1E6E3"

            ColumnLayout {
                id: code_column
                anchors.fill: parent
                anchors.margins: 20
                spacing: 10

                Label {
                    id: account_name
                    objectName: "account_name"
                    Layout.fillWidth: true
                    text: page.main_screen.account_name_text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    font.family: "Roboto"
                    font.pixelSize: 17
                    color: "#4A5550"
                }
                Label {
                    id: otp_label
                    objectName: "otp_label"
                    Layout.fillWidth: true
                    text: page.main_screen.otp_text
                    horizontalAlignment: Text.AlignHCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 20
                    font.family: "Roboto-Bold"
                    font.bold: true
                    font.pixelSize: 46
                    font.letterSpacing: 2
                    color: "#1F2A25"
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    ProgressBar {
                        id: progress_bar
                        objectName: "progress_bar"
                        Layout.fillWidth: true
                        from: 0
                        to: page.main_screen.time_max
                        value: page.main_screen.time_left
                        background: Rectangle { implicitHeight: 6; radius: 3; color: "#E6E9E7" }
                        contentItem: Item {
                            implicitHeight: 6
                            Rectangle {
                                width: progress_bar.visualPosition * parent.width
                                height: parent.height
                                radius: 3
                                color: page.main_screen.time_left <= 5 ? "#F54336" : "#29A670"
                            }
                        }
                    }
                    Label {
                        id: time_left_label
                        objectName: "time_left_label"
                        text: page.main_screen.time_left_text
                        // The linter finds no QColor for the module's C++ types: the module names no QtQuick
                        // dependency.
                        color: page.main_screen.time_left_color
                        font.family: "Roboto-Bold"
                        font.bold: true
                        font.pixelSize: 15
                        Layout.preferredWidth: 40
                        horizontalAlignment: Text.AlignRight
                    }
                }
                Button {
                    id: copy_button
                    objectName: "copy_button"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    enabled: page.main_screen.has_selection
                    text: page.app._("Copy code")
                    onClicked: page.main_screen.copy_token_to_clipboard()
                    font.pixelSize: 14
                    leftPadding: 22
                    rightPadding: 22
                    contentItem: Row {
                        spacing: 8
                        Text {
                            text: "\uF18F"
                            font.family: "Icons"
                            font.pixelSize: 18
                            color: "white"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: copy_button.text
                            font: copy_button.font
                            color: "white"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 20
                        color: !copy_button.enabled ? "#A9D9C3" : copy_button.pressed ? "#1F8A5C" : "#29A670"
                    }
                }
            }
        }

        Label {
            id: list_header
            x: 20
            y: code_card.y + code_card.height + 16
            text: page.app._("Accounts") + " (" + accounts_list_box.count + ")"
            font.family: "Roboto-Bold"
            font.bold: true
            font.pixelSize: 13
            color: "#6B7570"
        }

        Rectangle {
            id: list_frame
            x: 16
            y: list_header.y + list_header.height + 8
            width: main_scroll.width - 32
            height: main_scroll.contentHeight - y - 16
            radius: 12
            color: "white"
            border.color: "#E1E6E3"
            clip: true

            ListView {
                id: accounts_list_box
                objectName: "accounts_list_box"
                anchors.fill: parent
                anchors.margins: 1
                model: page.main_screen.accounts_list_box
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}
                delegate: AccountRow {
                    app: page.app
                    width: accounts_list_box.width
                    onSelect_requested: function(row) { page.main_screen.select_account(row) }
                    onDelete_requested: function(row) { page.main_screen.delete_account(row) }
                    onEdit_requested: function(row) { page.main_screen.edit_account(row) }
                    onQr_code_requested: function(row) { page.main_screen.show_qr_code(row) }
                }
            }

            Label {
                anchors.centerIn: parent
                visible: accounts_list_box.count === 0
                text: page.app._("No accounts yet. Add one with +")
                color: "#8A948F"
            }
        }
    }

    // Made on first use, from its own file: the dialog module is not loaded until a file is asked for.
    Loader {
        id: file_dialog_loader
        objectName: "import_dialog_loader"
        active: false
        source: "OpenFileDialog.qml"
        onLoaded: {
            item.title = page.app._("Restore / import")
            item.nameFilters = [page.app._("Backups and exports") + " (*.txt *.html *.htm *.json)",
                                page.app._("All files") + " (*)"]
            item.open()
        }
    }

    Connections {
        target: file_dialog_loader.item
        function onFile_chosen(file: url) {
            page.import_screen.open_file_url(file)
            file_dialog_loader.active = false
        }
        function onRejected() {
            file_dialog_loader.active = false
        }
    }

    // Ctrl+C copies the code while this screen shows; the editor's fields keep their own Ctrl+C. (The linter
    // of Qt 6.4 cannot resolve StandardKey, hence the two disable comments.)
    Shortcut {
        sequences: [StandardKey.Copy] // qmllint disable unqualified
        enabled: page.sm.current === "main"
        onActivated: page.main_screen.copy_token_to_clipboard()
    }
    // Ctrl+Z puts back the latest deleted account while its Undo notice shows.
    Shortcut {
        sequences: [StandardKey.Undo] // qmllint disable unqualified
        enabled: page.sm.current === "main"
        onActivated: page.main_screen.undo_last_delete()
    }
    // Ctrl+V opens an account link from the clipboard in the editor.
    Shortcut {
        sequences: [StandardKey.Paste] // qmllint disable unqualified
        enabled: page.sm.current === "main"
        onActivated: page.main_screen.paste_link_from_clipboard()
    }
}
