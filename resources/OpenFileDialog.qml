import QtQuick
import QtQuick.Dialogs

// A file to open (a picture to scan, a backup to restore); native where the platform has its own dialog. The
// page that opens it sets its title and filters in the interface language.
FileDialog {
    objectName: "open_file_dialog"
    fileMode: FileDialog.OpenFile
}
