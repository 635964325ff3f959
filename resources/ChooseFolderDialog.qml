import QtQuick
import QtQuick.Dialogs

// A folder to write into (the automatic backups', the accounts'); native where the platform has its own dialog.
// The popup that opens it sets its title and start folder in the interface language, and takes the chosen folder
// from folder_chosen, typed, as the popup cannot name this file's type without loading the dialog module.
FolderDialog {
    objectName: "choose_folder_dialog"

    signal folder_chosen(url folder)
    onAccepted: folder_chosen(selectedFolder)
}
