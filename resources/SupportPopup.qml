import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// "Why support this project?": the support page address, and a button that copies and opens it.
Popup {
    id: popup
    objectName: "donations_popup"
    font.family: "Roboto"

    required property OTPApp app
    required property SupportScreen support_screen
    readonly property color orange: Qt.rgba(0.95, 0.61, 0.07, 1)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? parent.width * 0.7 : 0
    height: parent ? parent.height * 0.5 : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Whether the window lets it show: its controller wants it and the gate is open.
    required property bool shown
    visible: shown
    // Closed by the user, not hidden by the gate: the controller is told.
    onClosed: {
        if (shown) {
            support_screen.donations_closed()
        }
    }
    padding: 0
    background: Rectangle { radius: 14; color: "white" }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: popup.app._("Why support this project?")
                font.bold: true
                font.pixelSize: 16
                color: "#333333"
                wrapMode: Text.Wrap
            }
            // Escape and a press outside close it too.
            TextButton {
                id: donations_close_button
                objectName: "donations_close_button"
                text: "\uF156" // a cross
                Accessible.name: popup.app._("Close")
                ToolTip.visible: hovered
                ToolTip.text: popup.app._("Close")
                flat: true
                focusPolicy: Qt.StrongFocus
                contentItem: Text {
                    text: donations_close_button.text
                    font.family: "Icons"
                    font.pixelSize: 20
                    color: "#333333"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    color: donations_close_button.hovered || donations_close_button.visualFocus ? "#E6E9E7"
                                                                                                  : "transparent"
                }
                onClicked: popup.close()
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: "#E6E9E7" }

        ColumnLayout {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 10
            readonly property real share: height - 2 * spacing

            Label {
                Layout.fillWidth: true
                Layout.preferredHeight: content.share * 0.25
                text: "\uF176"
                Accessible.ignored: true // a picture, nothing to read out
                font.family: "Icons"
                font.pixelSize: 48
                color: popup.orange
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Label {
                objectName: "donations_text"
                Layout.preferredWidth: Math.min(300, content.width)
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: content.share * 0.45
                // One key a line: a translation file holds no line breaks.
                text: popup.app._("Support Development") + "\n" + popup.app._("Visit us and review the details:")
                      + "\n\n" + popup.support_screen.support_url
                // Words break at their ends; only the address, one long word, breaks inside where it must.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: "#333333"
            }
            Button {
                id: copy_url_button
                objectName: "copy_url_button"
                Layout.fillWidth: true
                Layout.preferredHeight: content.share * 0.3
                flat: true
                text: popup.support_screen.donations_button_text
                contentItem: Text {
                    text: copy_url_button.text
                    color: "black"
                    font.pixelSize: 15
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle { radius: 8; color: popup.orange; opacity: copy_url_button.pressed ? 0.8 : 1 }
                onReleased: popup.support_screen.copy_and_close()
                // A screen reader's press has no release: it does what the release does.
                Accessible.onPressAction: popup.support_screen.copy_and_close()
            }
        }
    }
}
