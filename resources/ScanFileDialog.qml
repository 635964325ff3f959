import QtQuick
import QtQuick.Dialogs

// The picture file to read a QR code from; native where the platform has its own dialog. The editor sets
// its title and filters in the interface language.
FileDialog {
    objectName: "scan_file_dialog"
    fileMode: FileDialog.OpenFile
}
