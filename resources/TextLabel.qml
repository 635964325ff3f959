import QtQuick

// A text a screen reader reads out as it shows (a plain Text item is not on the accessibility tree).
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
