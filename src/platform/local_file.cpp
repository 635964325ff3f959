#include "platform/local_file.h"

#include "translations/tr_key.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace local_file {

namespace {

const QString FOLDER = TR_KEY("it is a folder");
const QString NOT_REGULAR = TR_KEY("it is not a regular file");

#ifdef Q_OS_UNIX
QString reason_for(mode_t mode)
{
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return FOLDER;
    }
    if (S_ISFIFO(mode)) {
        return TR_KEY("it is a pipe, not a regular file");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return TR_KEY("it is a device, not a regular file");
    }
    if (S_ISSOCK(mode)) {
        return TR_KEY("it is a socket, not a regular file");
    }
    return NOT_REGULAR;
}
#else
// QFile reads a name starting with ":" from the resources; "./" keeps it on the file system.
QString file_system_name(const QString &path) { return path.startsWith(u':') ? u"./"_s + path : path; }
#endif

} // namespace

QString absolute_path(const QString &name, const QString &working_dir)
{
    // QDir takes ":x" for an absolute resource path and would leave it as it is.
    if (name.startsWith(u':')) {
        return QDir::cleanPath(working_dir + u'/' + name);
    }
    return QDir::cleanPath(QDir(working_dir).absoluteFilePath(name));
}

QString absolute_path(const QUrl &url, const QString &working_dir)
{
    return absolute_path(url.isLocalFile() ? url.toLocalFile() : url.toString(), working_dir);
}

QString not_regular_reason(const QString &path)
{
#ifdef Q_OS_UNIX
    // stat() reads the inode only: it returns at once for a pipe, and follows a link to judge what it names.
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    return reason_for(status.st_mode);
#else
    const QFileInfo info(file_system_name(path));
    if (!info.exists() || info.isFile()) {
        return {};
    }
    return info.isDir() ? FOLDER : NOT_REGULAR;
#endif
}

bool open_to_read(QFile &file, const QString &path, QString *error)
{
    if (QString reason = not_regular_reason(path); !reason.isEmpty()) {
        *error = std::move(reason);
        return false;
    }
#ifdef Q_OS_UNIX
    // Opening a pipe waits for a writer unless O_NONBLOCK, which changes nothing for a regular file; O_NOCTTY: a
    // terminal put in the file's place does not become the app's.
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    // What was opened, not what the name held a moment ago.
    struct stat status = {};
    QString reason = ::fstat(fd, &status) == 0 ? reason_for(status.st_mode) : qt_error_string(errno);
    if (reason.isEmpty() && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        reason = file.errorString();
    }
    if (!reason.isEmpty()) {
        ::close(fd);
        *error = std::move(reason);
        return false;
    }
    return true;
#else
    file.setFileName(file_system_name(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    return true;
#endif
}

QUrl start_folder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return QUrl::fromLocalFile(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath());
}

} // namespace local_file
