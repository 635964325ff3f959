import QtQuick
import QtQuick.Controls
import Velmar

// The window: both screens side by side in a clipped strip; the screen manager says which one shows and
// from which side the next one slides in.
ApplicationWindow {
    id: window

    required property OTPApp app
    required property ScreenManager sm
    required property MainScreen main_screen
    required property AddAccountScreen add_account_screen

    readonly property color primary_color: "#29A670"
    readonly property color page_color: "#F3F5F4"
    readonly property color ink_color: "#333333"

    visible: false
    title: "Velmar"
    color: page_color
    font.family: "Roboto"

    Item {
        id: screens
        anchors.fill: parent
        clip: true

        MainPage {
            id: main_page
            width: screens.width
            height: screens.height
            app: window.app
            sm: window.sm
            main_screen: window.main_screen
        }

        AddAccountPage {
            id: add_account_page
            width: screens.width
            height: screens.height
            x: screens.width
            visible: false
            app: window.app
            sm: window.sm
            add_account_screen: window.add_account_screen
        }

        function page_named(name) {
            return name === "main" ? main_page : add_account_page
        }

        // The direction is read once the switch's step is over, so a direction set right after the
        // switch still applies to this slide.
        function slide(previous) {
            const incoming = page_named(window.sm.current)
            const outgoing = page_named(previous)
            if (incoming === outgoing) {
                return
            }
            const sign = window.sm.direction === "right" ? -1 : 1
            slide_in.target = incoming
            slide_in.from = sign * screens.width
            slide_out.target = outgoing
            slide_out.to = -sign * screens.width
            incoming.visible = true
            slide.restart()
        }

        ParallelAnimation {
            id: slide
            NumberAnimation { id: slide_in; property: "x"; to: 0; duration: 220; easing.type: Easing.OutCubic }
            NumberAnimation { id: slide_out; property: "x"; from: 0; duration: 220; easing.type: Easing.OutCubic }
            onFinished: slide_out.target.visible = false
        }

        Connections {
            target: window.sm
            function onCurrent_changed(previous) { Qt.callLater(screens.slide, previous) }
        }
    }

    // Backup results and failed saves.
    Popup {
        id: export_feedback
        objectName: "export_feedback"
        property alias message: export_feedback_label.text
        anchors.centerIn: Overlay.overlay
        width: 380
        height: 160
        modal: false
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        padding: 16
        background: Rectangle { radius: 12; color: "white"; border.color: "#D9DEDB" }

        Column {
            anchors.fill: parent
            spacing: 8
            Label {
                text: "Account Backup"
                font.family: "Roboto-Bold"
                font.bold: true
                font.pixelSize: 16
                color: window.ink_color
            }
            Label {
                id: export_feedback_label
                objectName: "export_feedback_label"
                width: Math.min(parent.width, 280)
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: window.ink_color
            }
        }

        Timer { id: export_feedback_timer; interval: 3000; onTriggered: export_feedback.close() }
        onOpened: export_feedback_timer.restart()
    }

    Connections {
        target: window.main_screen
        function onExport_feedback_requested(message) {
            export_feedback.message = message
            export_feedback.open()
            export_feedback_timer.restart()
        }
    }
}
