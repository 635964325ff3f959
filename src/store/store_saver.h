#pragma once

#include "store/account.h"
#include "store/account_change.h"
#include "store/account_sync.h"
#include "store/file_writing.h"
#include "store/json_store.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

// The account list in a store: the "list" array of its "accounts" record.
struct StoredAccounts
{
    enum class State
    {
        Absent,    // the store has no "accounts" record
        Malformed, // the record is there but holds no list
        Read,
    };
    State state = State::Absent;
    QList<Account> accounts;
};
// Moves the list out of the store (its records are not held twice); the next write puts it back.
StoredAccounts take_accounts(JsonStore &store);

// Writes the window's changes to the account list into its store on a pool thread of its own, so a change costs the
// GUI thread no file work. Each change is made on the list the file holds when it is written, not on the list
// the window had: when another program has replaced the file since it was last read or written here, it is read
// again and the change made on what it holds, and a version of the file this saver has not read is never
// replaced. Changes are written in the order they were asked for; those that wait while a write is under way go
// into the next file together. A change that could not be written is kept and written with the next one.
//
// The store may sit in a folder that a file-sync engine shares with other devices. Every write keeps the ids and
// stamps of the accounts in the file's "sync" record, and a file another program replaced is merged with the list
// last read or written here (account_sync::merge), not taken whole: another device's copy, delivered over this
// one, loses nothing this device did. A copy the engine set aside beside the store (a conflict copy) is merged
// too, and removed once the merged list is written. A merged list that differs from the file is written at once.
class StoreSaver : public QObject
{
    Q_OBJECT

public:
    // Each account's earlier versions (account_sync::SyncedAccount::history), by row of the list they go with.
    using Histories = QList<QList<account_sync::Version>>;

    struct Result
    {
        bool saved = false;      // the changes up to last_change are in the file
        int count = 0;           // accounts in the list that was (or was to be) written
        QString error;           // why it was not written, or why the file could not be read
        quint64 last_change = 0; // the newest change this outcome covers
        // The file held what this saver had not read (another program changed it): the list it holds now, with
        // the changes made. None when the file held what the window was last told.
        std::optional<QList<Account>> read_from_file;
        // Whenever the outcome tells the list this saver now knows (a write made, read_from_file, a store adopted):
        // the earlier versions its accounts keep. All empty when none keeps any.
        struct History
        {
            QList<Account> accounts; // the list this saver now knows
            Histories versions;      // by row of accounts
            QString device;          // this device's id, which stamps its changes in them
        };
        std::optional<History> history;
    };

    explicit StoreSaver(QObject *parent = nullptr);
    // Finishes the pending changes before returning: nothing asked for is lost on exit.
    ~StoreSaver() override;

    // The store as it was just read, with the account list taken out of it, so that the first save need not
    // read the file again. Where its accounts keep earlier versions, a Result tells them (its history alone).
    void adopt(JsonStore store, QList<Account> accounts);
    // Makes change on the account list in the JSON store at path; returns the change's number (counting from 1),
    // which the outcome that covers it carries as last_change.
    quint64 save(const QString &path, const AccountChange &change);
    // From this change on, the file is written under key (none: plain JSON): the next write, which this asks
    // for even without a change to the list, replaces the file in one step. Returns the change's number.
    quint64 save_under(const QString &path, JsonStore::Key key);
    // Waits for every write asked for, then lets go of the store, the list and the key it holds, their text
    // wiped: for locking. Changes that could not be written are dropped with them (each was told).
    void forget();
    // The file at path may have changed: it is read again if it did, and a Result with read_from_file tells what
    // it holds. A file that became unreadable is reported once, and never written while it stays as it is.
    void check(const QString &path);
    // Blocks until every save asked for so far has been written (or has failed); the destructor's flush.
    void wait_until_idle();
    // For tests: called on the writer's thread before each write, outside the lock, so a test can hold a write
    // back, play a slow disk or change the file behind the saver's back. Set it before the first save.
    void set_before_write(std::function<void()> hook);
    // Where the id of this device comes from, which stamps its changes in the file's "sync" record
    // (account_sync.h): asked once, on the writer's thread, at the first write that changes an account or the
    // first Result::history that holds a version. And the clock that dates them (milliseconds since the epoch; the
    // system's by default). Set both before adopt and the first save.
    void set_device(std::function<QString()> device);
    void set_clock(std::function<qint64()> clock);

Q_SIGNALS:
    // Every outcome, oldest first, emitted on the writer's thread: a write made or failed (its changes up to
    // result.last_change), or what a look found in a file another program changed.
    void reported(const StoreSaver::Result &result);

private:
    struct Change
    {
        quint64 number = 0;
        AccountChange change;
        std::optional<JsonStore::Key> key; // from this change on, the file is written under it
    };

    // Runs on the writer's thread until nothing is left to do.
    void write_pending();
    // Makes changes on what the file holds and writes it when writes; otherwise only looks whether it changed. No
    // outcome when there is nothing new to tell.
    std::optional<Result> write(const QString &path, const QList<Change> &changes, bool writes);
    // Reads the file again when it is not the version last read or written here. False, with the reason, when
    // it cannot be read.
    bool refresh(const QString &path, QString *error, bool *reported_before);
    // Merges the conflict copies beside the store at path into m_synced.
    void merge_conflict_copies(const QString &path);
    qint64 now() const;
    // Result::history and Result::device for the list m_synced holds.
    void tell_history(Result &result);
    const QString &device();
    void schedule();

    QMutex m_mutex;
    QString m_path;
    QList<Change> m_pending;
    bool m_check = false;
    quint64 m_last_number = 0;
    struct Adopted
    {
        JsonStore store;
        QList<Account> accounts;
    };
    std::optional<Adopted> m_adopted; // handed over under m_mutex, taken by the writer
    std::function<void()> m_before_write;
    bool m_busy = false; // write_pending is started and has not yet found the queue empty

    // The writer's own, touched on its thread only: the open store and the list the file holds, or why the file
    // could not be read, which holds for as long as the file stays as it was.
    std::optional<JsonStore> m_store;
    QList<Account> m_accounts;
    JsonStore::Key m_file_key; // what the file is sealed under (none: plain JSON) as read or last written here
    QList<Change> m_unwritten; // changes whose write failed, written with the next ones
    bool m_read_since_report = false;
    struct Unreadable
    {
        file_writing::FileStamp stamp;
        QString reason;
    };
    std::optional<Unreadable> m_unreadable;
    // The ids and stamps of m_accounts, and whether a merge left the file behind them.
    account_sync::SyncedList m_synced;
    bool m_merge_unwritten = false;
    QStringList m_merged_copies;           // conflict copies in m_synced, removed once it is written
    QList<file_writing::FileStamp> m_refused_copies; // conflict copies that could not be read, as they were
    std::function<QString()> m_device_source;
    std::optional<QString> m_device; // asked of m_device_source on the writer's thread
    std::function<qint64()> m_clock;

    // The writer: one thread, so writes never overlap and are made in the order asked. Last, so that it is gone
    // before what its thread touches.
    QThreadPool m_writer;
};

Q_DECLARE_METATYPE(StoreSaver::Result)
