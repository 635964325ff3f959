pragma ComponentBehavior: Bound
import QtQuick
import Velmar

// The "main" screen: the selected account's code with its countdown, a search field and the list of accounts.
// From the keyboard: Up/Down move the selection, Enter copies, Delete deletes, F2 edits, Ctrl+N adds, Ctrl+F
// searches; Tab goes through the top bar, the copy control, the search field and the list.
FocusScope {
    id: page
    objectName: "main"
    // The screen shown at start: the keyboard is on the list from the first frame.
    focus: true

    required property OTPApp app
    required property ScreenManager sm
    required property MainScreen main_screen
    required property ImportScreen import_screen
    required property Intake intake
    required property SecurityScreen security_screen

    // The mark of a control the keyboard is on, drawn over it.
    component FocusRing: Rectangle {
        property bool shown
        objectName: "focus_ring"
        anchors.fill: parent
        anchors.margins: -2
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: "#F5B400"
        visible: shown
    }

    // A search that shows no account: the card's code belongs to none of them, so it is dimmed and copies nothing.
    readonly property bool no_match: account_filter.filtering && accounts_list_box.count === 0
    function copy_code() {
        if (!page.no_match) {
            page.main_screen.copy_token_to_clipboard()
        }
    }

    // The row of the selected account in the shown list, -1 when it is not shown.
    function selected_row(): int {
        return account_filter.selected_row()
    }
    // Selects the shown row and brings it into view.
    function select_shown_row(row: int) {
        if (row < 0 || row >= accounts_list_box.count) {
            return
        }
        page.main_screen.select_account(account_filter.source_row(row))
        accounts_list_box.currentIndex = row
        accounts_list_box.positionViewAtIndex(row, ListView.Contain)
    }
    // Up (step -1) and Down (+1); from no shown selection, Down goes to the first row and Up to the last.
    function move_selection(step: int) {
        const current = page.selected_row()
        if (current < 0) {
            page.select_shown_row(step > 0 ? 0 : accounts_list_box.count - 1)
        } else {
            page.select_shown_row(Math.max(0, Math.min(accounts_list_box.count - 1, current + step)))
        }
    }
    // Home and End go to the first and last row, PageUp and PageDown a frame's worth of rows.
    function move_selection_to(key: int) {
        const count = accounts_list_box.count
        if (count === 0) {
            return
        }
        const per_page = Math.max(1, Math.floor(accounts_list_box.height * count / Math.max(1, accounts_list_box.contentHeight)) - 1)
        const current = Math.max(0, page.selected_row())
        const row = key === Qt.Key_Home ? 0 : key === Qt.Key_End ? count - 1
                  : key === Qt.Key_PageUp ? current - per_page : current + per_page
        page.select_shown_row(Math.max(0, Math.min(count - 1, row)))
    }
    function delete_selected() {
        const row = page.selected_row()
        if (row >= 0) {
            page.main_screen.delete_account(account_filter.source_row(row))
            // While a search filters the list, the neighbour is the next row shown.
            if (account_filter.filtering) {
                page.select_shown_row(Math.min(row, accounts_list_box.count - 1))
            }
        }
    }
    function edit_selected() {
        const row = page.selected_row()
        if (row >= 0) {
            page.main_screen.edit_account(account_filter.source_row(row))
        }
    }
    function open_new_account() {
        page.sm.switch_to(ScreenManager.AddAccount, ScreenManager.Left)
    }

    // A selection made from C++ (a new, edited, restored or undone account) is brought into view.
    Connections {
        target: page.main_screen
        function onSelection_changed() {
            const row = page.selected_row()
            if (row >= 0) {
                accounts_list_box.currentIndex = row
                accounts_list_box.positionViewAtIndex(row, ListView.Contain)
            }
        }
    }

    AccountFilter {
        id: account_filter
        sourceModel: page.main_screen.accounts_list_box
        text: search_field.text
    }

    Rectangle {
        id: top_bar
        objectName: "top_bar"
        width: page.width
        height: 56
        color: "#29A670"
        z: 1

        Image {
            id: logo
            objectName: "logo"
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            // The logo's 128 px copy: the 256 px, 16-bit original took longer to decode than every other image of the
            // start together, to be shown at 30 px.
            source: page.app.get_image_path("app_icon/velmar_128.png")
            sourceSize.width: 30
            sourceSize.height: 30
        }
        TextLabel {
            id: title
            objectName: "app_title"
            anchors.left: logo.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            // In a window too narrow for it beside the controls, the logo alone stands for it.
            visible: title.x + title.implicitWidth + 8 <= bar_buttons.x
            text: "Velmar"
            font.family: "SourGummy"
            font.weight: Font.Bold
            font.pixelSize: 22
            color: "white"
        }
        TextLabel {
            anchors.left: title.right
            anchors.leftMargin: 6
            anchors.right: bar_buttons.left
            anchors.rightMargin: 2
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            text: page.app.version
            font.family: "Roboto"
            font.pixelSize: 11
            color: "#D7F0E4"
            elide: Text.ElideRight
        }
        Row {
            id: bar_buttons
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            IconButton {
                on_bar: true
                id: add_button
                objectName: "add_button"
                glyph: "\uF415"
                tooltip: page.app._("Add account")
                onClicked: page.open_new_account()
                FocusRing { shown: add_button.visualFocus }
            }
            IconButton {
                on_bar: true
                id: export_button
                objectName: "export_button"
                glyph: "\uF1DA"
                tooltip: page.app._("Export backup to Downloads")
                onClicked: page.main_screen.export_accounts()
                FocusRing { shown: export_button.visualFocus }
            }
            IconButton {
                on_bar: true
                id: import_button
                objectName: "import_button"
                glyph: "\uF06F"
                tooltip: page.app._("Restore / import")
                onClicked: file_dialog_loader.active = true
                FocusRing { shown: import_button.visualFocus }
            }
            IconButton {
                on_bar: true
                id: security_button
                objectName: "security_button"
                glyph: "\uF33E"
                tooltip: page.app._("Security and lock")
                onClicked: page.security_screen.open_settings()
                FocusRing { shown: security_button.visualFocus }
            }
            IconButton {
                on_bar: true
                id: donations_button
                objectName: "donations_button"
                glyph: "\uF176"
                tooltip: page.app._("Support development")
                onClicked: page.main_screen.open_donations()
                FocusRing { shown: donations_button.visualFocus }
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
            objectName: "code_card"
            x: 16
            y: 16
            opacity: page.no_match ? 0.35 : 1
            width: main_scroll.width - 32
            height: code_column.implicitHeight + 40
            radius: 16
            color: "white"
            border.color: "#E1E6E3"

            Column {
                id: code_column
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 10

                Column {
                    width: parent.width
                    spacing: 2
                    TextLabel {
                        id: account_name
                        objectName: "account_name"
                        width: parent.width
                        text: page.main_screen.account_name_text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        font.family: "Roboto"
                        font.pixelSize: 17
                        color: "#4A5550"
                    }
                    // Its line is there with or without an issuer, so the card keeps its height.
                    TextLabel {
                        objectName: "account_issuer"
                        width: parent.width
                        text: page.main_screen.issuer_text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        font.family: "Roboto"
                        font.pixelSize: 13
                        color: "#6B7570"
                    }
                }
                TextLabel {
                    id: otp_label
                    objectName: "otp_label"
                    width: parent.width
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
                // A HOTP account's code does not run out: no countdown, its code comes with the button below.
                Item {
                    visible: !page.main_screen.counter_based
                    width: parent.width
                    height: time_left_label.height
                    // Read out as "Time left: 25s", with the seconds left as its value.
                    CountdownBar {
                        id: progress_bar
                        objectName: "progress_bar"
                        anchors.left: parent.left
                        anchors.right: time_left_label.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        height: 6
                        from: 0
                        to: page.main_screen.time_max
                        value: page.main_screen.time_left
                        // Changes twice a step: the fill's colour is worked out then, not at every tick.
                        readonly property bool ending: page.main_screen.time_left <= 5
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: page.app._("Time left: %1").arg(page.main_screen.time_left_text)
                        Rectangle {
                            anchors.fill: parent
                            radius: 3
                            color: "#E6E9E7"
                        }
                        Rectangle {
                            width: progress_bar.position * parent.width
                            height: parent.height
                            radius: 3
                            color: progress_bar.ending ? "#F54336" : "#29A670"
                        }
                    }
                    TextLabel {
                        id: time_left_label
                        objectName: "time_left_label"
                        anchors.right: parent.right
                        width: 40
                        text: page.main_screen.time_left_text
                        // The linter finds no QColor for the module's C++ types: the module names no QtQuick
                        // dependency.
                        color: page.main_screen.time_left_color
                        font.family: "Roboto-Bold"
                        font.bold: true
                        font.pixelSize: 15
                        horizontalAlignment: Text.AlignRight
                    }
                }
                Item {
                    width: parent.width
                    height: copy_button.height + 4
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        spacing: 10
                        PlainButton {
                            id: next_code_button
                            objectName: "next_code_button"
                            visible: page.main_screen.counter_based
                            width: next_code_text.implicitWidth + 44
                            height: 40
                            enabled: page.main_screen.has_selection && !page.no_match
                            text: page.app._("Show next code")
                            onClicked: page.main_screen.show_next_code()
                            Rectangle {
                                anchors.fill: parent
                                radius: 20
                                color: next_code_button.pressed ? "#E1E6E3" : "white"
                                border.color: "#29A670"
                                border.width: 2
                            }
                            Text {
                                id: next_code_text
                                anchors.centerIn: parent
                                text: next_code_button.text
                                font.family: "Roboto"
                                font.pixelSize: 14
                                color: "#1F8A5C"
                                Accessible.ignored: true
                            }
                            FocusRing { shown: next_code_button.visualFocus }
                        }
                        PlainButton {
                            id: copy_button
                            objectName: "copy_button"
                            width: copy_content.width + 44
                            height: 40
                            enabled: page.main_screen.has_selection && !page.no_match
                            text: page.app._("Copy code")
                            onClicked: page.copy_code()
                            Rectangle {
                                anchors.fill: parent
                                radius: 20
                                color: !copy_button.enabled ? "#A9D9C3" : copy_button.pressed ? "#1F8A5C" : "#29A670"
                            }
                            Row {
                                id: copy_content
                                anchors.centerIn: parent
                                spacing: 8
                                Text {
                                    text: "\uF18F"
                                    font.family: "Icons"
                                    font.pixelSize: 18
                                    color: "white"
                                    anchors.verticalCenter: parent.verticalCenter
                                    Accessible.ignored: true
                                }
                                Text {
                                    text: copy_button.text
                                    font.family: "Roboto"
                                    font.pixelSize: 14
                                    color: "white"
                                    anchors.verticalCenter: parent.verticalCenter
                                    Accessible.ignored: true
                                }
                            }
                            FocusRing { shown: copy_button.visualFocus }
                        }
                    }
                }
            }
        }

        TextLabel {
            id: list_header
            x: 20
            y: code_card.y + code_card.height + 16
            text: page.app._("Accounts") + " (" + accounts_list_box.count + ")"
            font.family: "Roboto-Bold"
            font.bold: true
            font.pixelSize: 13
            color: "#6B7570"
        }

        // Filters the list by name or issuer as it is typed; Escape clears it and gives the keys back to the list,
        // Up/Down and Enter act on the list meanwhile. It sits on the header's line, so the list keeps its place.
        FocusScope {
            id: search_field
            objectName: "search_field"
            property alias text: search_input.text
            function clear() {
                search_input.clear()
            }
            x: list_header.x + list_header.width + 12
            y: list_header.y + (list_header.height - height) / 2
            width: main_scroll.width - 16 - x
            height: 30
            activeFocusOnTab: true

            Rectangle {
                anchors.fill: parent
                radius: 4
                color: "white"
                border.color: "#C6CCC9"
            }
            TextInput {
                id: search_input
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                verticalAlignment: TextInput.AlignVCenter
                focus: true
                clip: true
                font.family: "Roboto"
                font.pixelSize: 13
                color: "#222222"
                selectByMouse: true
                selectionColor: "#29A670"
                Accessible.name: page.app._("Search accounts")
                Keys.onEscapePressed: function(event) {
                    search_input.clear()
                    accounts_list_box.forceActiveFocus()
                    event.accepted = true
                }
                Keys.onUpPressed: page.move_selection(-1)
                Keys.onDownPressed: page.move_selection(1)
                Keys.onReturnPressed: page.copy_code()
                Keys.onEnterPressed: page.copy_code()
                // A link or a picture pasted here goes to the intake: the search never holds a secret.
                Keys.onPressed: function(event) {
                    if (event.matches(StandardKey.Paste)) { // qmllint disable unqualified
                        event.accepted = page.intake.paste_into_field()
                    }
                }
            }
            Text {
                anchors.fill: search_input
                verticalAlignment: Text.AlignVCenter
                visible: search_input.text.length === 0 && !search_input.preeditText
                text: page.app._("Search accounts")
                font: search_input.font
                color: "#8A948F"
                elide: Text.ElideRight
                // The field itself carries this text as its name.
                Accessible.ignored: true
            }
            FocusRing {
                shown: search_field.activeFocus
                radius: 4
            }
        }

        Rectangle {
            id: list_frame
            x: 16
            y: list_header.y + list_header.height + 8
            width: main_scroll.width - 32
            height: main_scroll.contentHeight - y - 16
            radius: 12
            color: "white"
            border.color: accounts_list_box.activeFocus ? "#F5B400" : "#E1E6E3"
            border.width: accounts_list_box.activeFocus ? 2 : 1
            clip: true

            ListView {
                id: accounts_list_box
                objectName: "accounts_list_box"
                anchors.fill: parent
                anchors.margins: 2
                model: account_filter
                focus: true
                activeFocusOnTab: true
                keyNavigationEnabled: false
                // The rows mark the selection themselves. A highlight that followed the current row would glide to
                // it at every change of row or width, a frame every 16 ms for a second or more.
                highlightFollowsCurrentItem: false
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                Keys.onUpPressed: page.move_selection(-1)
                Keys.onDownPressed: page.move_selection(1)
                Keys.onReturnPressed: page.copy_code()
                Keys.onEnterPressed: page.copy_code()
                Keys.onDeletePressed: page.delete_selected()
                Keys.onPressed: function(event) {
                    if (event.key === Qt.Key_Home || event.key === Qt.Key_End || event.key === Qt.Key_PageUp
                            || event.key === Qt.Key_PageDown) {
                        page.move_selection_to(event.key)
                        event.accepted = true
                    }
                }
                // The rows' numbers are the filtered list's: each goes back to the account list's first.
                delegate: AccountRow {
                    app: page.app
                    width: accounts_list_box.width
                    list_focused: accounts_list_box.activeFocus
                    onSelect_requested: function(row) {
                        page.main_screen.select_account(account_filter.source_row(row))
                        // A click on a row gives the list the keys, as in any list: Up, Down and Delete act next.
                        accounts_list_box.forceActiveFocus(Qt.MouseFocusReason)
                    }
                    onDelete_requested: function(row) {
                        page.main_screen.delete_account(account_filter.source_row(row))
                    }
                    onEdit_requested: function(row) { page.main_screen.edit_account(account_filter.source_row(row)) }
                    onQr_code_requested: function(row) {
                        page.main_screen.show_qr_code(account_filter.source_row(row))
                    }
                }
            }

            // Shows where the list is and drags it, while it is longer than its frame.
            Item {
                id: scroll_bar
                anchors.right: parent.right
                anchors.rightMargin: 2
                y: 2
                width: 10
                height: parent.height - 4
                visible: accounts_list_box.visibleArea.heightRatio < 1
                Accessible.role: Accessible.ScrollBar
                Accessible.name: page.app._("Accounts")

                Rectangle {
                    id: scroll_handle
                    x: 2
                    width: scroll_bar.width - 4
                    y: accounts_list_box.visibleArea.yPosition * scroll_bar.height
                    height: Math.max(20, accounts_list_box.visibleArea.heightRatio * scroll_bar.height)
                    radius: width / 2
                    color: scroll_drag.pressed ? "#8A948F" : "#B5BDB9"
                }
                MouseArea {
                    id: scroll_drag
                    anchors.fill: parent
                    property real grab: 0
                    onPressed: function(mouse) {
                        grab = mouse.y >= scroll_handle.y && mouse.y <= scroll_handle.y + scroll_handle.height
                               ? mouse.y - scroll_handle.y : scroll_handle.height / 2
                        scroll_to(mouse.y)
                    }
                    onPositionChanged: function(mouse) { scroll_to(mouse.y) }
                    function scroll_to(y: real) {
                        const list = accounts_list_box
                        const travel = scroll_bar.height - scroll_handle.height
                        const range = list.contentHeight - list.height
                        if (travel > 0 && range > 0) {
                            const ratio = Math.max(0, Math.min(1, (y - grab) / travel))
                            list.contentY = list.originY + ratio * range
                        }
                    }
                }
            }

            TextLabel {
                anchors.centerIn: parent
                visible: accounts_list_box.count === 0 && !account_filter.filtering
                text: page.app._("No accounts yet. Add one with +")
                font.family: "Roboto"
                font.pixelSize: 12
                color: "#8A948F"
            }
            TextLabel {
                objectName: "no_match_label"
                anchors.centerIn: parent
                visible: accounts_list_box.count === 0 && account_filter.filtering
                text: page.app._("No account matches")
                font.family: "Roboto"
                font.pixelSize: 12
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
            item.currentFolder = page.import_screen.start_folder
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

    // The page's keys act while it shows and has the keyboard (not while a popup holds it). Ctrl+C copies the
    // code; the editor's fields keep their own Ctrl+C. (The linter of Qt 6.4 cannot resolve StandardKey, hence
    // the disable comments.)
    Shortcut {
        sequences: [StandardKey.Copy] // qmllint disable unqualified
        enabled: page.sm.current === ScreenManager.Main && page.activeFocus
        onActivated: page.copy_code()
    }
    // Ctrl+Z puts back the latest deleted account while its Undo notice shows.
    Shortcut {
        sequences: [StandardKey.Undo] // qmllint disable unqualified
        enabled: page.sm.current === ScreenManager.Main && page.activeFocus
        onActivated: page.main_screen.undo_last_delete()
    }
    // Ctrl+N opens the editor on a new account, F2 on the selected one, Ctrl+F goes to the search field.
    Shortcut {
        sequences: [StandardKey.New] // qmllint disable unqualified
        enabled: page.sm.current === ScreenManager.Main && page.activeFocus
        onActivated: page.open_new_account()
    }
    Shortcut {
        sequence: "F2"
        enabled: page.sm.current === ScreenManager.Main && page.activeFocus
        onActivated: page.edit_selected()
    }
    Shortcut {
        sequences: [StandardKey.Find] // qmllint disable unqualified
        enabled: page.sm.current === ScreenManager.Main && page.activeFocus
        onActivated: search_field.forceActiveFocus(Qt.ShortcutFocusReason)
    }
    // Ctrl+V hands the clipboard's link or picture to the intake.
    Shortcut {
        sequences: [StandardKey.Paste] // qmllint disable unqualified
        enabled: page.sm.current === ScreenManager.Main && page.activeFocus
        onActivated: page.intake.paste()
    }
}
