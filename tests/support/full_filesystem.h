#pragma once

// A real, small file system that the test fills to the last byte: a tmpfs mounted on a temporary folder.
// Mounting needs root (CI runs as root); elsewhere the tests that need it skip with a message.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class FullFilesystem
{
public:
    // Mounts a tmpfs of size_kb kilobytes; valid() tells whether it worked, reason() why not.
    explicit FullFilesystem(int size_kb = 256)
    {
#ifdef Q_OS_LINUX
        if (!m_mount_point.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=%1k,mode=0700").arg(size_kb),
                                              QStringLiteral("velmar-test"), m_mount_point.path()});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs (needs root): %1")
                           .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
            return;
        }
        m_mounted = true;
#else
        Q_UNUSED(size_kb);
        m_reason = QStringLiteral("a tmpfs mount needs Linux");
#endif
    }

    ~FullFilesystem()
    {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount_point.path()});
        }
    }

    FullFilesystem(const FullFilesystem &) = delete;
    FullFilesystem &operator=(const FullFilesystem &) = delete;

    bool valid() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_mount_point.path(); }
    QString file_path(const QString &name) const { return QDir(path()).filePath(name); }

    // Takes every free block with a filler file. True when the file system is full afterwards.
    bool fill()
    {
        QFile filler(file_path(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        // The last partial block too, byte by byte.
        while (filler.write("f", 1) == 1) {
        }
        return filler.error() != QFileDevice::NoError;
    }

    // Frees the space again.
    void drain() { QFile::remove(file_path(QStringLiteral(".filler"))); }

private:
    QTemporaryDir m_mount_point;
    bool m_mounted = false;
    QString m_reason;
};
