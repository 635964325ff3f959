#include "store/store_watcher.h"

#include <QFileInfo>

StoreWatcher::StoreWatcher(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(std::chrono::milliseconds(100));
    connect(&m_settle, &QTimer::timeout, this, &StoreWatcher::changed);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &StoreWatcher::on_event);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &StoreWatcher::on_event);
}

void StoreWatcher::watch(const QString &path)
{
    m_path = path;
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty()) {
        m_watcher.removePaths(watched);
    }
    on_event();
    m_settle.stop();
}

void StoreWatcher::on_event()
{
    // A file replaced by a rename, or removed, is no longer watched by the watcher: every event watches the file at
    // the name again. The folders are there for the renames, which change no watched file.
    const QFileInfo store(m_path);
    QStringList paths{store.absoluteFilePath(), store.absolutePath()};
    if (store.isSymLink()) {
        const QFileInfo target(store.canonicalFilePath());
        if (!target.filePath().isEmpty()) {
            paths << target.absoluteFilePath() << target.absolutePath();
        }
    }
    // A folder not made yet (the first start, before the first save) is watched through the nearest one there is:
    // its event when the folder comes brings the watch down to the folder and the file.
    QString there = store.absolutePath();
    while (!QFileInfo::exists(there)) {
        const QString up = QFileInfo(there).absolutePath();
        if (up == there) {
            break;
        }
        there = up;
    }
    paths << there;
    for (const QString &path : std::as_const(paths)) {
        if (QFileInfo::exists(path) && !m_watcher.files().contains(path) && !m_watcher.directories().contains(path)) {
            m_watcher.addPath(path);
        }
    }
    m_settle.start();
}
