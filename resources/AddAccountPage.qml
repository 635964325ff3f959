import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar

// The "add_account" screen: one form for a new account and for editing one.
Item {
    id: page
    objectName: "add_account"

    required property OTPApp app
    required property ScreenManager sm
    required property AddAccountScreen add_account_screen

    Rectangle {
        id: editor_bar
        width: page.width
        height: 56
        color: "#29A670"
        z: 1

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 14
            spacing: 4
            ToolButton {
                id: cancel_button
                objectName: "cancel_button"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                contentItem: Text {
                    text: "\uF04D"
                    font.family: "Icons"
                    font.pixelSize: 24
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: page.add_account_screen.on_cancel()
                Accessible.name: "Cancel"
            }
            Label {
                text: "Account"
                font.family: "SourGummy"
                font.weight: Font.Bold
                font.pixelSize: 22
                color: "white"
                Layout.fillWidth: true
            }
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

            FormField { id: name_field; field_id: "name_input"; label: "Name"; placeholder: "alice@example.com" }
            FormField { id: issuer_field; field_id: "issuer_input"; label: "Issuer"; placeholder: "Example Inc." }
            FormField { id: secret_field; field_id: "secret_input"; label: "Secret (Base32)"; placeholder: "JBSWY3DPEHPK3PXP" }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                FormField { id: digits_field; field_id: "digits_input"; label: "Digits"; initial: "6" }
                FormField { id: period_field; field_id: "period_input"; label: "Period (s)"; initial: "30" }
            }

            Label {
                id: status_label
                objectName: "status_label"
                Layout.fillWidth: true
                Layout.topMargin: 6
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14
                color: "red"
            }

            Button {
                id: save_button
                objectName: "save_button"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                text: "\uF12C"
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
                Accessible.name: "Save"
            }
        }
    }

    component FormField: ColumnLayout {
        id: field
        property string field_id
        property string label
        property string placeholder
        property string initial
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
                objectName: field.field_id
                Layout.fillWidth: true
                text: field.initial
                placeholderText: field.placeholder
                selectByMouse: true
                font.pixelSize: 15
            }
            FieldButton { glyph: "\uF18F"; tooltip: "Copy"; objectName: field.field_id + "_copy" }
            FieldButton { glyph: "\uF192"; tooltip: "Paste"; objectName: field.field_id + "_paste" }
        }
    }

    component FieldButton: ToolButton {
        property string glyph
        property string tooltip
        Layout.preferredWidth: 34
        Layout.preferredHeight: 34
        contentItem: Text {
            text: parent.glyph
            font.family: "Icons"
            font.pixelSize: 17
            color: "#6B7570"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: tooltip
        Accessible.name: tooltip
    }
}
