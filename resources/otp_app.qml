pragma ComponentBehavior: Bound
import QtQuick
import Velmar

// The window: the screens side by side in a clipped strip; the screen manager says which one shows and from
// which side the next one slides in. Every popup waits while the gate is held.
Window {
    id: window

    required property OTPApp app
    required property Gate gate
    required property Notices notices
    required property Intake intake
    required property ScreenManager sm
    required property MainScreen main_screen
    required property AddAccountScreen add_account_screen
    required property QrScanScreen qr_scan_screen
    required property ImportScreen import_screen
    required property SupportScreen support_screen
    required property QrCodeScreen qr_code_screen
    required property LockScreen lock_screen
    required property SecurityScreen security_screen

    readonly property color primary_color: "#29A670"
    readonly property color page_color: "#F3F5F4"
    readonly property color ink_color: "#333333"

    visible: false
    title: "Velmar"
    color: page_color

    Item {
        id: screens
        anchors.fill: parent
        clip: true
        // Behind the lock page nothing is shown, read out or reachable by Tab.
        visible: !window.lock_screen.locked

        MainPage {
            id: main_page
            width: screens.width
            height: screens.height
            app: window.app
            sm: window.sm
            main_screen: window.main_screen
            import_screen: window.import_screen
            intake: window.intake
            security_screen: window.security_screen
        }

        // Every screen but the first, made from its file the first time it is shown, not at start: its file, the
        // controllers it binds to, and its loader's name.
        readonly property var later_pages: ({
            [ScreenManager.AddAccount]: {
                file: "AddAccountPage.qml", name: "add_account_loader",
                controllers: { app: window.app, sm: window.sm, add_account_screen: window.add_account_screen,
                               qr_scan_screen: window.qr_scan_screen, intake: window.intake } },
        })
        property var loaded_pages: ({})

        Component {
            id: page_loader
            Loader {
                width: screens.width
                height: screens.height
                x: screens.width
                visible: false
                // The keyboard the window hands the loader goes on to the page (and from there to its first field).
                onActiveFocusChanged: {
                    if (activeFocus && item) {
                        (item as Item).forceActiveFocus()
                    }
                }
            }
        }

        function page_of(screen: int): Item {
            if (screen === ScreenManager.Main) {
                return main_page
            }
            let page = screens.loaded_pages[screen]
            if (!page) {
                const later = screens.later_pages[screen]
                page = page_loader.createObject(screens, { objectName: later.name })
                page.setSource(later.file, later.controllers)
                screens.loaded_pages[screen] = page
            }
            return page
        }

        // The direction is read once the switch's step is over, so a direction set right after the
        // switch still applies to this slide.
        function slide(previous) {
            const incoming = page_of(window.sm.current)
            const outgoing = page_of(previous)
            if (incoming === outgoing) {
                return
            }
            // A switch before the window has its size (a link given at start) has no distance to slide: the
            // page is put in place, so no frame shows both pages over each other.
            if (screens.width <= 0) {
                slide.stop()
                incoming.x = 0
                incoming.visible = true
                outgoing.visible = false
                return
            }
            const sign = window.sm.direction === ScreenManager.Right ? -1 : 1
            slide_in.target = incoming
            slide_in.from = sign * screens.width
            slide_out.target = outgoing
            slide_out.to = -sign * screens.width
            incoming.visible = true
            slide.restart()
        }

        ParallelAnimation {
            id: slide
            NumberAnimation { id: slide_in; property: "x"; to: 0; duration: window.app.slide_ms; easing.type: Easing.OutCubic }
            NumberAnimation { id: slide_out; property: "x"; from: 0; duration: window.app.slide_ms; easing.type: Easing.OutCubic }
            onFinished: slide_out.target.visible = false
        }

        // Calls slide() once the switch's step is over; a second switch in the same step replaces the first.
        Timer {
            id: slide_later
            property int previous
            interval: 0
            onTriggered: screens.slide(slide_later.previous)
        }

        Connections {
            target: window.sm
            function onCurrent_changed(previous: int) {
                // The keyboard goes with the screen at once: a field of the screen sliding out keeps no keys.
                screens.page_of(window.sm.current).forceActiveFocus()
                slide_later.previous = previous
                slide_later.restart()
            }
        }
    }

    // The lock page, made only for an encrypted store: a plain one starts without it.
    Loader {
        id: lock_loader
        objectName: "lock_loader"
        anchors.fill: parent
        z: 1
        visible: window.lock_screen.locked
        function make() {
            if (window.lock_screen.encrypted && !item) {
                setSource("LockPage.qml", { app: window.app, lock_screen: window.lock_screen })
            }
        }
        Connections {
            target: window.lock_screen
            function onEncrypted_changed() { lock_loader.make() }
        }
        Component.onCompleted: make()
        onVisibleChanged: {
            if (visible && item) {
                (item as LockPage).take_keys()
            }
        }
        onItemChanged: {
            if (item && visible) {
                (item as LockPage).take_keys()
            }
        }
    }
    Connections {
        target: window.lock_screen
        function onLocked_changed() {
            if (!window.lock_screen.locked) {
                screens.page_of(window.sm.current).forceActiveFocus()
            }
        }
    }
    Shortcut {
        sequence: "Ctrl+L"
        enabled: window.lock_screen.encrypted && !window.lock_screen.locked
        onActivated: window.lock_screen.lock()
    }

    // The notices are made from their files when the first one shows: the start builds none of their types.
    property Component notice_component: null
    property Component undo_component: null

    // Each notice is a popup of its own, on its own timer; it opens as it is made. One that holds the keys gives
    // them back when it closes.
    function show_notice(properties) {
        if (!window.notice_component) {
            window.notice_component = Qt.createComponent("NoticePopup.qml")
        }
        const focus_before = window.activeFocusItem
        const notice = window.notice_component.createObject(window.contentItem,
                                                            Object.assign({ closes_with: window.lock_screen }, properties))
        if (notice && notice.holds_keys) {
            // A notice closed as the window goes has no one to give them to.
            notice.closed.connect(() => { if (window) window.return_focus(focus_before) })
        }
        return notice
    }

    // After a popup: the keys go back to what had them, or, when that is gone or hidden, to the page shown.
    function return_focus(item) {
        if (item && item.visible && item.enabled && item.Window.window === window) {
            item.forceActiveFocus()
        } else {
            screens.page_of(window.sm.current).forceActiveFocus()
        }
    }

    // One Undo notice for each deletion, stacked upwards while older ones still show.
    property int undo_notices_shown: 0
    Connections {
        target: window.main_screen
        function onAccount_deleted(deletion: int, name: string) {
            if (!window.undo_component) {
                window.undo_component = Qt.createComponent("UndoNotice.qml")
            }
            window.undo_component.createObject(window.contentItem, {
                app: window.app, main_screen: window.main_screen, deletion: deletion, name: name,
                closes_with: window.lock_screen,
                place: window.undo_notices_shown, duration: window.app.undo_notice_ms,
                on_finished: () => { window.undo_notices_shown -= 1 } })
            window.undo_notices_shown += 1
        }
    }

    Connections {
        target: window.notices
        function onCopy_feedback_requested(message) {
            window.show_notice({ objectName: "copy_feedback", message: message,
                                 preferred_width: 200, preferred_height: 100, wrap_width: 200, duration: window.app.copy_notice_ms,
                                 message_font: Qt.font({ family: "Roboto", pixelSize: 16 }) })
        }
        function onExport_feedback_requested(message) {
            window.show_notice({ objectName: "export_feedback", title: "Account Backup", message: message, holds_keys: true,
                                 preferred_width: 380, preferred_height: 160, wrap_width: 280, duration: window.app.export_notice_ms,
                                 message_font: Qt.font({ pixelSize: 12 }) })
        }
    }

    // A popup made from its file the first time it is asked for, with the controllers it binds to, and kept from
    // then on: the start builds none of them. It shows while its controller wants it and the gate lets it.
    component LazyPopup: Loader {
        id: lazy
        required property bool wanted
        required property string file
        required property var controllers
        readonly property bool shown: wanted && !window.gate.held
        // What had the keys before the popup took them.
        property Item focus_before: null
        function make() {
            if (shown && !item) {
                setSource(file, Object.assign({ shown: lazy.shown }, controllers))
            }
        }
        onShownChanged: {
            if (shown) {
                focus_before = window.activeFocusItem
            }
            if (item) {
                item.shown = shown
            } else {
                make()
            }
        }
        Connections {
            target: lazy.item
            ignoreUnknownSignals: true
            function onClosed() { window.return_focus(lazy.focus_before) }
        }
        Component.onCompleted: make()
    }

    LazyPopup {
        wanted: window.support_screen.donations_open
        file: "SupportPopup.qml"
        controllers: ({ app: window.app, support_screen: window.support_screen })
    }
    LazyPopup {
        wanted: window.security_screen.open
        file: "SecurityPopup.qml"
        controllers: ({ app: window.app, security_screen: window.security_screen, lock_screen: window.lock_screen })
    }
    LazyPopup {
        wanted: window.qr_code_screen.open
        file: "QrCodePopup.qml"
        controllers: ({ app: window.app, qr_code_screen: window.qr_code_screen })
    }
    LazyPopup {
        wanted: window.qr_scan_screen.picking
        file: "LinkPickPopup.qml"
        controllers: ({ app: window.app, qr_scan_screen: window.qr_scan_screen })
    }
    LazyPopup {
        wanted: window.add_account_screen.asking_to_discard
        file: "DiscardPopup.qml"
        controllers: ({ app: window.app, add_account_screen: window.add_account_screen })
    }
    LazyPopup {
        wanted: window.main_screen.export_screen.asking !== ExportScreen.NOT_ASKING
        file: "ExportChoicePopup.qml"
        controllers: ({ app: window.app, export_screen: window.main_screen.export_screen })
    }
    LazyPopup {
        wanted: window.import_screen.stage !== ImportScreen.CLOSED
        file: "ImportPopup.qml"
        controllers: ({ app: window.app, import_screen: window.import_screen })
    }

    // A picture of a QR code, a backup file or an account link dropped anywhere on the window.
    DropArea {
        id: drop_area
        objectName: "drop_area"
        anchors.fill: parent
        onEntered: function(drag) {
            drag.accepted = window.intake.accepts_drop(drag.formats)
        }
        // While something that can be dropped is held over the window, the window says so.
        Rectangle {
            objectName: "drop_sign"
            anchors.fill: parent
            visible: drop_area.containsDrag
            color: "#1A29A670"
            border.color: window.primary_color
            border.width: 4
        }
        onDropped: function(drop) {
            let image_bytes = new ArrayBuffer(0)
            for (const format of drop.formats) {
                if (format.startsWith("image/")) {
                    image_bytes = drop.getDataAsArrayBuffer(format)
                    break
                }
            }
            window.intake.open_drop(drop.urls, image_bytes, drop.hasText ? drop.text : "")
            drop.accept(Qt.CopyAction)
        }
    }
}
