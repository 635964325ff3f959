#pragma once

#include "store/account.h"
#include "store/file_writing.h"
#include "store/json_store.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <optional>

// Writes the account list to its store on a thread of its own, so a change costs the GUI thread no file work.
// Saves are written in the order they were asked for; when several wait, only the newest is written, since
// each one holds the whole list. The store is read once and kept: a save costs only the writing, unless another
// program changed the file in between.
class StoreSaver : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        bool saved = false;
        int count = 0; // accounts in the list that was (or was not) written
        QString error; // why it was not written
    };

    explicit StoreSaver(QObject *parent = nullptr);
    // Finishes the pending save before returning: nothing asked for is lost on exit.
    ~StoreSaver() override;

    // The store as it was just read, so that the first save need not read the file again.
    void adopt(JsonStore store);
    // Stores the list under "accounts" / "list" in the JSON store at path.
    void save(const QString &path, const QList<Account> &accounts);
    // Blocks until every save asked for so far has been written (or has failed).
    void wait_until_idle();
    // The outcomes not handed out yet, oldest first. Also announced by results_ready.
    QList<Result> take_results();
    // For tests: called on the writer's thread before each write, outside the lock, so a test can hold a write
    // back or play a slow disk. Set it before the first save.
    void set_before_write(std::function<void()> hook);

Q_SIGNALS:
    void results_ready();

private:
    void write_pending();
    Result write(const QString &path, const QList<Account> &accounts);

    struct Job
    {
        QString path;
        QList<Account> accounts;
    };

    QThread m_thread;
    QObject m_worker; // lives in m_thread; queued calls run there
    QMutex m_mutex;
    QWaitCondition m_idle;
    std::optional<Job> m_pending;
    std::optional<JsonStore> m_adopted; // handed over under m_mutex, taken by the writer
    std::function<void()> m_before_write;

    // The writer's own, touched on its thread only: the open store, or why the file could not be opened,
    // which holds for as long as the file stays as it was.
    std::optional<JsonStore> m_store;
    struct Unreadable
    {
        file_writing::FileStamp stamp;
        QString reason;
    };
    std::optional<Unreadable> m_unreadable;
    bool m_busy = false;
    QList<Result> m_results;
};
