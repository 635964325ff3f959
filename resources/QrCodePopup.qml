import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// An account's link as a QR code, with its name and a warning; the code is dropped as the popup closes.
Popup {
    id: popup
    objectName: "qr_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property QrCodeScreen qr_code_screen
    // The side asked of the image provider; it draws the largest whole number of pixels per module inside it.
    readonly property int code_side: parent ? Math.max(64, Math.min(280, width - 40, parent.height - 220)) : 64

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 360) : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Whether the window lets it show: its controller wants it and the gate is open.
    required property bool shown
    visible: shown
    // Closed by the user, not hidden by the gate: the controller is told.
    onClosed: {
        if (shown) {
            qr_code_screen.close()
        }
    }
    padding: 20
    background: Rectangle { radius: 14; color: "white" }

    // The content fills the popup's own content item: ids inside a contentItem would make Qt build it at once.
    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        Label {
            id: qr_account_name
            objectName: "qr_account_name"
            Layout.fillWidth: true
            visible: text.length > 0
            text: popup.qr_code_screen.account_name_text
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font.bold: true
            font.pixelSize: 16
            color: "#333333"
        }
        Image {
            id: qr_image
            objectName: "qr_image"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
            visible: popup.qr_code_screen.has_code
            source: popup.qr_code_screen.image_source
            sourceSize.width: popup.code_side
            sourceSize.height: popup.code_side
            // Module edges stay sharp, and the picture is kept nowhere but in this item.
            fillMode: Image.Pad
            smooth: false
            mipmap: false
            cache: false
            asynchronous: false
        }
        Label {
            id: qr_message
            objectName: "qr_message"
            Layout.fillWidth: true
            text: popup.qr_code_screen.message_text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            color: popup.qr_code_screen.has_code ? "#6B7570" : "#C0392B"
        }
        TextButton {
            id: qr_close_button
            objectName: "qr_close_button"
            Layout.alignment: Qt.AlignHCenter
            text: popup.app._("Close")
            flat: true
            contentItem: Text {
                text: qr_close_button.text
                font.pixelSize: 14
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 40
                radius: 20
                color: qr_close_button.pressed ? "#1F8A5C" : "#29A670"
            }
            onClicked: popup.close()
        }
    }
}
