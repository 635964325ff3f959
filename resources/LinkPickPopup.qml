pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// A picture held several account links: the user picks the one to open in the editor. Up and Down move,
// Enter opens, Escape or a press outside closes with nothing opened.
Popup {
    id: popup
    objectName: "pick_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property QrScanScreen qr_scan_screen

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 380) : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Whether the window lets it show: its controller wants it and the gate is open.
    required property bool shown
    visible: shown
    onOpened: {
        pick_list.currentIndex = 0
        pick_list.forceActiveFocus()
    }
    // Closed by the user, not hidden by the gate: the controller is told.
    onClosed: {
        if (shown) {
            qr_scan_screen.cancel_pick()
        }
    }
    padding: 16
    background: Rectangle { radius: 14; color: "white" }

    // The content fills the popup's own content item: ids inside a contentItem would make Qt build it at once.
    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: popup.app._("Several accounts in the picture: pick one")
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: 15
            color: "#333333"
        }
        ListView {
            id: pick_list
            objectName: "pick_list"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 300)
            clip: true
            model: popup.qr_scan_screen.pick_labels
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            Keys.onReturnPressed: popup.qr_scan_screen.pick(currentIndex)
            Keys.onEnterPressed: popup.qr_scan_screen.pick(currentIndex)
            delegate: ItemDelegate {
                id: pick_row
                required property int index
                required property string modelData
                objectName: "pick_row_" + pick_row.index
                width: ListView.view.width
                text: pick_row.modelData
                highlighted: ListView.isCurrentItem
                onClicked: popup.qr_scan_screen.pick(pick_row.index)
                Accessible.onPressAction: pick_row.clicked()
                Accessible.name: pick_row.modelData
            }
        }
        TextButton {
            id: pick_cancel_button
            objectName: "pick_cancel_button"
            Layout.alignment: Qt.AlignRight
            text: popup.app._("Cancel")
            flat: true
            onClicked: popup.close()
        }
    }
}
