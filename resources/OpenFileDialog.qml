import QtQuick
import QtQuick.Dialogs

// A file to open (a picture to scan, a backup to restore); native where the platform has its own dialog. The
// page that opens it sets its title and filters in the interface language, and takes the chosen file from
// file_chosen, typed, as the page cannot name this file's type without loading the dialog module.
FileDialog {
    objectName: "open_file_dialog"
    fileMode: FileDialog.OpenFile

    signal file_chosen(url file)
    onAccepted: file_chosen(selectedFile)
}
