#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Tells when another program may have changed the store's file: written in place, replaced by a rename (as
// file-sync tools do), removed or made anew, or, for a store that is a link, the file it points to. A burst of
// events becomes one changed() a short while after the last, and the app's own writes are told too: the
// listener compares what is on disk with what it last read or wrote.
class StoreWatcher : public QObject
{
    Q_OBJECT

public:
    explicit StoreWatcher(QObject *parent = nullptr);

    // Watches path (and its folder, which sees a rename over it) from now on, in place of any earlier path.
    void watch(const QString &path);
    // How long events are gathered before changed() (tests shorten it).
    void set_settle_time(std::chrono::milliseconds settle) { m_settle.setInterval(settle); }

Q_SIGNALS:
    void changed();

private:
    void on_event();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_path;
};
