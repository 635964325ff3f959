#include "store/file_writing.h"

#include "translations/tr_key.h"

#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#include <qt_windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace file_writing {

namespace {

// "{name}.tmp-{pid}-{six letters or digits}": the pid tells a live writer's file from a leftover.
constexpr char16_t TEMPORARY_MARK[] = u".tmp-";

QString random_suffix()
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i) {
        // sizeof counts the closing NUL, hence the minus 1: bounded(62) yields 0 to 61, the
        // indexes of the 62 characters.
        suffix += QLatin1Char(ALPHABET[QRandomGenerator::global()->bounded(int(sizeof ALPHABET - 1))]);
    }
    return suffix;
}

// Returns false in every case, so a caller can report and leave in one statement; a null error
// means the caller wants no reason.
bool fail(QString *error, const QString &reason)
{
    if (error) {
        *error = reason;
    }
    return false;
}

#ifdef Q_OS_WIN
QString system_reason(DWORD code) { return qt_error_string(int(code)); }
#endif

// Best effort: a folder that cannot be synced (some file systems refuse) still holds the renamed file.
void sync_folder(const QString &folder)
{
#ifndef Q_OS_WIN
    // The new name is an entry in the folder, not in the file, so the folder needs its own fsync
    // for the rename to survive a power cut.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// Must run while the file is open, as it needs the handle. The file is opened Unbuffered, so Qt
// holds back no bytes that the sync would miss.
bool sync_to_disk(QFile &file, QString *error)
{
#ifdef Q_OS_WIN
    if (::_commit(file.handle()) != 0) {
        return fail(error, qt_error_string(errno));
    }
#else
    if (::fsync(file.handle()) != 0) {
        return fail(error, qt_error_string(errno));
    }
#endif
    return true;
}

// Replaces target by source in one step; a link at target is replaced itself.
bool rename_over(const QString &source, const QString &target, QString *error)
{
#ifdef Q_OS_WIN
    // MOVEFILE_WRITE_THROUGH makes the call wait until the move is on disk; sync_folder does
    // nothing on Windows.
    if (!::MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(source).utf16()),
                       reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(error, system_reason(::GetLastError()));
    }
#else
    // rename works only within one file system, which holds here because the temporary is created
    // in the target's own folder.
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        return fail(error, qt_error_string(errno));
    }
#endif
    return true;
}

bool process_running(qint64 pid)
{
    // kill gives 0 and negative numbers a meaning of their own (process groups), so they must not
    // reach it. A pid text too large for qint64 also arrives here as 0.
    if (pid <= 0) {
        return false;
    }
    if (pid == QCoreApplication::applicationPid()) {
        return true;
    }
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process) {
        // Being denied access shows that the process exists.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A process that has ended can still be opened while someone holds a handle to it, so its exit
    // code is asked as well.
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does
    // but belongs to another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

// ASCII ranges instead of QChar::isLetter, which would also accept letters that random_suffix
// never produces.
bool is_ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// The writer's pid in "tmp-{pid}-{six letters or digits}", the part of a temporary's name after "{name}.".
std::optional<qint64> temporary_writer(QStringView suffix)
{
    constexpr QStringView mark = QStringView(TEMPORARY_MARK).sliced(1); // without its dot
    constexpr qsizetype RANDOM_PART = 6;
    // The shortest match is 12 characters: 4 for "tmp-", one digit, a dash and 6 random ones. The
    // check also keeps the slices below within the text.
    if (!suffix.startsWith(mark) || suffix.size() < mark.size() + 2 + RANDOM_PART) {
        return std::nullopt;
    }
    // In "tmp-4321-aB3xY9", 15 characters long, the pid has 15 - 4 - 1 - 6 = 4 characters, "4321",
    // and the dash checked below is at index 8.
    const QStringView pid = suffix.sliced(mark.size(), suffix.size() - mark.size() - 1 - RANDOM_PART);
    const QStringView random = suffix.last(RANDOM_PART);
    const bool named_by_us =
        suffix.at(suffix.size() - 1 - RANDOM_PART) == u'-' && std::all_of(pid.begin(), pid.end(), is_ascii_digit) &&
        std::all_of(random.begin(), random.end(), [](QChar c) { return is_ascii_letter(c) || is_ascii_digit(c); });
    if (!named_by_us) {
        return std::nullopt;
    }
    return pid.toLongLong();
}

// Six letters as older builds' saves named their temporaries. Names a person gives a copy ("backup",
// "BACKUP", "Backup") are not taken for one: those are of one case, or a capital and small letters.
bool looks_like_random_letters(QStringView letters)
{
    bool upper = false;
    bool lower = false;
    for (const QChar c : letters) {
        upper = upper || (c >= u'A' && c <= u'Z');
        lower = lower || (c >= u'a' && c <= u'z');
    }
    // front() needs a text that is not empty; the caller has checked for six letters. "aBcDeF"
    // passes and "Backup" does not. A random name that happens to look like "Qwerty" is kept too,
    // erring on the side of not deleting.
    const bool capitalised_word = letters.front().isUpper() && letters.mid(1).toString().isLower();
    return upper && lower && !capitalised_word;
}

} // namespace

namespace {

// The bytes in a new temporary file beside path, synced to the disk and closed. No name, with the system's
// reason in *reason, when it could not be written; nothing is left behind then.
std::optional<QString> write_temporary(const QString &path, const QByteArray &bytes, QString *reason)
{
    const QFileInfo target(path);
    const QString prefix = target.absoluteFilePath() + QString::fromUtf16(TEMPORARY_MARK) +
                           QString::number(QCoreApplication::applicationPid()) + u'-';

    QFile file;
    for (int attempt = 0;; ++attempt) {
        file.setFileName(prefix + random_suffix());
        // NewOnly: never opens a file that is already there, a planted link included.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            break;
        }
        if (!QFileInfo::exists(file.fileName()) || attempt == 16) {
            *reason = TR_KEY("cannot create a file in %1: %2").arg(target.absolutePath(), file.errorString());
            return std::nullopt;
        }
    }

    // A short write sets no error; the next one fails with the system's reason ("No space left on device").
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            break;
        }
        written += count;
    }
    if (written != bytes.size()) {
        *reason = file.errorString();
    } else if (sync_to_disk(file, reason)) {
        file.close();
        if (file.error() == QFileDevice::NoError) {
            return file.fileName();
        }
        *reason = file.errorString();
    }
    file.close();
    QFile::remove(file.fileName());
    return std::nullopt;
}

QString write_failure(const QString &path, const QString &reason)
{
    return TR_KEY("cannot write %1: %2").arg(path, reason.isEmpty() ? u"unknown error"_s : reason);
}

// The same version of a file: a rename may change its ctime, so that is left out.
bool same_version(const FileStamp &a, const FileStamp &b)
{
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_ns == b.modified_ns;
}

#ifdef Q_OS_LINUX
// renameat2 with flags; false with errno set when it failed.
bool rename_with(const QString &source, const QString &target, unsigned int flags)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                       flags) == 0;
}

bool flags_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }
#endif

} // namespace

bool write_atomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QString reason;
    const std::optional<QString> temporary = write_temporary(path, bytes, &reason);
    if (!temporary) {
        return fail(error, write_failure(path, reason));
    }
    if (!rename_over(*temporary, path, &reason)) {
        QFile::remove(*temporary);
        return fail(error, write_failure(path, reason));
    }
    sync_folder(QFileInfo(path).absolutePath());
    return true;
}

Replacement replace_if_unchanged(const QString &path, const QByteArray &bytes, const FileStamp &expected,
                                 FileStamp *written, QString *error)
{
    const auto changed = [](const QString &temporary) {
        QFile::remove(temporary);
        return Replacement::Changed;
    };
    const auto failed = [&](const QString &temporary, const QString &reason) {
        QFile::remove(temporary);
        fail(error, write_failure(path, reason));
        return Replacement::Failed;
    };
    const auto done = [&](const FileStamp &ours) {
        sync_folder(QFileInfo(path).absolutePath());
        // Stamped after the rename, which may change the file's ctime; if another program has already replaced
        // it, the stamp of ours tells the next look that the file changed.
        const FileStamp now = stamp_of(path);
        if (written) {
            *written = same_version(now, ours) ? now : ours;
        }
        return Replacement::Done;
    };

    // The slow part (writing and syncing) comes first, so that the look at the file and the rename are close.
    QString reason;
    const std::optional<QString> temporary = write_temporary(path, bytes, &reason);
    if (!temporary) {
        fail(error, write_failure(path, reason));
        return Replacement::Failed;
    }
    const FileStamp ours = stamp_of(*temporary);
    if (!same_version(stamp_of(path), expected)) {
        return changed(*temporary);
    }

#ifdef Q_OS_LINUX
    // Where the file system can, the check and the replacement are one step: a new file only where there is
    // none, or an exchange whose displaced file is looked at and, if it is not the version expected, put back at
    // once. Elsewhere a change in the microseconds between the check above and the rename is not seen.
    if (!expected.exists) {
        if (rename_with(*temporary, path, RENAME_NOREPLACE)) {
            return done(ours);
        }
        if (errno == EEXIST) {
            return changed(*temporary);
        }
        if (!flags_unsupported(errno)) {
            return failed(*temporary, qt_error_string(errno));
        }
    } else {
        if (rename_with(*temporary, path, RENAME_EXCHANGE)) {
            const FileStamp displaced = stamp_of(*temporary);
            if (same_version(displaced, expected)) {
                QFile::remove(*temporary);
                return done(ours);
            }
            // Another program's version, which this write has not seen: it goes back where it was.
            qCInfo(lc_store) << "Another program replaced the file during a save; its version was put back";
            if (!rename_with(*temporary, path, RENAME_EXCHANGE)) {
                return failed(*temporary, qt_error_string(errno));
            }
            if (same_version(stamp_of(*temporary), ours)) {
                return changed(*temporary);
            }
            // Yet another version had landed on ours in between and is now at the temporary's name: it is the
            // newest, so it takes the file's place unless that changed again too; otherwise it is kept aside
            // under a name no clean-up removes.
            const QString kept = path + u".displaced-"_s + random_suffix();
            const bool newest_in_place =
                same_version(stamp_of(path), displaced) && rename_over(*temporary, path, &reason);
            if (!newest_in_place) {
                rename_over(*temporary, kept, &reason);
            }
            return Replacement::Changed;
        }
        if (!flags_unsupported(errno)) {
            return failed(*temporary, qt_error_string(errno));
        }
    }
    if (!same_version(stamp_of(path), expected)) {
        return changed(*temporary);
    }
#endif
    if (!rename_over(*temporary, path, &reason)) {
        return failed(*temporary, reason);
    }
    return done(ours);
}

QStringList remove_leftover_temporaries(const QString &path)
{
    const QFileInfo target(path);
    // For "accounts.json" the prefix is "accounts.json.", so the temporaries of other files in the
    // folder are left alone.
    const QString prefix = target.fileName() + u'.';

    QStringList removed;
    const QDir folder = target.absoluteDir();
    // Matched by hand, not by a name filter or a pattern: this runs at every start, and patterns cost the start
    // their compiler.
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : candidates) {
        if (!candidate.startsWith(prefix)) {
            continue;
        }
        const QFileInfo info(folder.filePath(candidate));
        if (info.isSymLink() || !info.isFile()) {
            continue;
        }
        const QStringView suffix = QStringView(candidate).sliced(prefix.size());
        bool leftover = false;
        // The two forms cannot be confused: one with a pid has at least 12 characters, the older
        // one exactly 6. A name with a pid is judged by its process alone, so a save still running
        // in another process keeps its file.
        if (const std::optional<qint64> writer = temporary_writer(suffix)) {
            leftover = !process_running(*writer);
        } else if (suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), is_ascii_letter)) {
            leftover = looks_like_random_letters(suffix);
        }
        // Only files really deleted are reported; one that cannot be removed stays for a later
        // call.
        if (leftover && QFile::remove(info.filePath())) {
            removed << candidate;
        }
    }
    return removed;
}

FileStamp stamp_of(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists()) {
        return stamp;
    }
    stamp.exists = true;
    stamp.size = info.size();
    // Qt gives milliseconds, so the stamp moves in steps of 1000000 ns: 5 ms becomes 5000000.
    stamp.modified_ns = info.lastModified().toMSecsSinceEpoch() * 1000000;
    // On Windows the creation time fills changed_ns and a hash of the resolved path fills inode. A
    // file replaced under the same path therefore keeps its inode value, and only the size and
    // times can tell the two apart.
    stamp.changed_ns = info.birthTime().toMSecsSinceEpoch() * 1000000;
    stamp.inode = qHash(info.canonicalFilePath());
#else
    struct stat info
    {
    };
    // stat follows links, so the stamp describes the file a link leads to. If it fails, whether
    // the file is missing or out of reach, the stamp is returned as constructed.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
#ifdef Q_OS_MACOS
    stamp.modified_ns = qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
    stamp.changed_ns = qint64(info.st_ctimespec.tv_sec) * 1000000000 + info.st_ctimespec.tv_nsec;
#else
    // Seconds are widened to 64 bits before the multiplication so that it cannot overflow a 32-bit
    // time: 2 s and 5 ns give 2000000005.
    stamp.modified_ns = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed_ns = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#endif
#endif
    return stamp;
}

} // namespace file_writing
