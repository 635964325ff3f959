#pragma once

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

// Files named from outside the app (its command line, a later start, a drop, a file dialog, macOS's open event).
// Their names are file system paths, never the app's built-in resources, and only a regular file is read: a pipe
// or a device is refused without waiting on it.
namespace local_file {

// name as an absolute, cleaned file system path, a relative one resolved against working_dir. A name starting
// with ":" is relative too, though Qt would read it from the app's resources.
QString absolute_path(const QString &name, const QString &working_dir);
// A local file URL's path, made absolute the same way; any other URL is taken as a name.
QString absolute_path(const QUrl &url, const QString &working_dir);

// Why path is no regular file, judged by its status with links followed and without opening it ("it is a
// folder", "it is a pipe, not a regular file", ...); empty for a regular file, and for a path that does not exist
// or cannot be looked at, which opening then explains.
QString not_regular_reason(const QString &path);

// Opens the regular file at path (absolute) to read, into file, which is not open yet. False, with the reason in
// *error, for anything but a regular file (checked before it is opened, and again on what was opened, since it
// may have been swapped meanwhile) and for a file the system does not open (its reason). Never waits for a
// writer: a pipe put in the file's place opens at once and is then refused.
bool open_to_read(QFile &file, const QString &path, QString *error);

// Where a file dialog opens for files of this kind (QStandardPaths' Downloads for backups, Pictures for
// pictures): that folder when it exists, else the home folder.
QUrl start_folder(QStandardPaths::StandardLocation location);

} // namespace local_file
