#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Whole-file writes that never leave a file half written, and the bookkeeping that goes with them.
namespace file_writing {

// Writes bytes to path through a temporary file in the same folder, which replaces path only once every byte
// is written and synced to the disk; the folder is synced after the rename on POSIX. A symbolic link at path
// is replaced by the file, never written through. The new file is readable and writable by its owner only on
// POSIX. False, with the system's reason in *error, when anything failed: path is then exactly as it was and
// the temporary file is gone.
bool write_atomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Removes what an interrupted write left beside path: this module's temporary files whose writing process
// has ended, and the "{name}.XXXXXX" files of the saves of older builds (six random letters of both cases).
// Returns the names removed.
QStringList remove_leftover_temporaries(const QString &path);

// What tells one version of a file from another without reading it: its identity (device and inode on
// POSIX), size and times. Two stamps differ when the file was replaced, written or touched in between.
struct FileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified_ns = 0;
    qint64 changed_ns = 0; // POSIX ctime; Windows: the creation time

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// The stamp of the file at path now; exists is false when nothing is there.
FileStamp stamp_of(const QString &path);

// What replace_if_unchanged did.
enum class Replacement
{
    Done,    // the bytes are the file now
    Changed, // the file was not the version expected, so nothing was replaced
    Failed,  // the bytes could not be written; the file is as it was
};

// Writes bytes to path as write_atomically does, but only over the version of the file that expected describes
// (over no file when !expected.exists): a file that another program changed or replaced since, or changes while
// the bytes are written, is never replaced. *written is then the stamp of the file written. The reason in
// *error when Failed.
Replacement replace_if_unchanged(const QString &path, const QByteArray &bytes, const FileStamp &expected,
                                 FileStamp *written, QString *error = nullptr);

} // namespace file_writing
