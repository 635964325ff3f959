#pragma once

#include "store/account.h"
#include "store/json_store.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// Backups that make themselves: a burst of changes to the account list gives one backup into a folder, a settle
// time after the last change. Each is a store file of its own ("Velmar-AUTO-{yyyyMMdd-HHmmss}[-n].json", the time in
// UTC), written atomically: the plain JSON of accounts.json, or, when the store is encrypted, that JSON sealed
// under the store's key, so the password and the recovery key open it. Every backup is read back and opened
// before it counts; one that does not hold what was written is removed and told. Only the newest few of this
// naming are kept; nothing else in the folder is touched. The files are made on a pool thread of one, in the
// order asked. Where the folder, the count kept and whether backups are on come from is the caller's business.
class AutoBackup : public QObject
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_KEEP = 10;
    static constexpr std::chrono::milliseconds DEFAULT_SETTLE{3000};
    // A reminder is due when the newest checked backup is older than this.
    static constexpr int REMINDER_DAYS = 30;

    // What one backup came to, on the worker's thread.
    struct Outcome
    {
        bool checked = false; // written, read back and found to hold what was written
        QString path;         // the file written (removed again when it failed its check)
        QString error;        // why it failed, as the user is told; never quotes the file
        QDateTime time;       // the time it is named by
    };

    explicit AutoBackup(QObject *parent = nullptr);
    // Writes a backup still settling, then waits for it: a change made just before quitting is backed up too.
    ~AutoBackup() override;

    // The folder backups go into, made when missing; empty switches them off (a backup settling is dropped). The
    // folder is looked at for the newest backup of this naming, which the reminder counts from.
    void set_folder(const QString &folder);
    const QString &folder() const { return m_folder; }
    bool enabled() const { return !m_folder.isEmpty(); }
    // How many backups of this naming are kept, the newest; at least one.
    void set_keep(int count);
    int keep() const { return m_keep; }
    void set_settle_time(std::chrono::milliseconds settle);
    // The time backups are named by and the reminder counts with; the system's clock by default.
    void set_clock(std::function<QDateTime()> clock);
    // For tests: called on the worker's thread with the file's path between its write and its check, so a test can
    // play a disk that does not give back what it was given. Set it before the first change.
    void set_before_check(std::function<void(const QString &path)> hook);

    // The account list changed: a backup of accounts (sealed under key when there is one) follows once no
    // further change came for the settle time. Nothing happens while backups are off.
    void changed(const QList<Account> &accounts, JsonStore::Key key);
    // The backup still settling, now.
    void flush();
    // For locking: a backup still settling is written, every write waited for, and the list and the key let go.
    void forget();
    // Blocks until every backup asked for has been written and checked, or has failed.
    void wait_until_idle();

    // Backups are on, the folder has been looked at, and there is no checked backup or the newest is older than
    // REMINDER_DAYS.
    bool reminder_due() const;
    // When the newest checked backup was made (this run's, or the newest file of this naming in the folder).
    const std::optional<QDateTime> &last_checked() const { return m_last_checked; }
    // Looks at the reminder again (an hourly timer does, as time passes); reminder_due_changed when it turned.
    void update_reminder();

    // "Velmar-AUTO-{yyyyMMdd-HHmmss}.json" of time in UTC, "-{number}" before ".json" from the second on.
    static QString file_name(const QDateTime &time, int number = 1);
    // The time (UTC) and the number a file of this naming is named by; no value for any other name.
    static std::optional<std::pair<QDateTime, int>> parse_file_name(const QString &name);
    // Writes accounts into folder as a backup named by time, checks it and removes the oldest beyond keep.
    static Outcome make_backup(const QString &folder, int keep, const QList<Account> &accounts,
                               const JsonStore::Key &key, const QDateTime &time,
                               const std::function<void(const QString &)> &before_check = {});

Q_SIGNALS:
    // A backup was written and read back as written.
    void backup_checked(const QString &path);
    // A backup could not be written, or did not read back as written: message says so, as the user is told.
    void backup_failed(const QString &message);
    // The folder was looked at for the newest backup.
    void folder_read();
    void reminder_due_changed(bool due);

private:
    struct Snapshot
    {
        QList<Account> accounts;
        JsonStore::Key key;
    };
    void start_backup();
    void take_outcome(const Outcome &outcome);
    void note_checked(const QDateTime &time);

    QString m_folder;
    int m_keep = DEFAULT_KEEP;
    std::function<QDateTime()> m_clock;
    std::function<void(const QString &)> m_before_check;
    std::optional<Snapshot> m_pending;
    std::optional<QDateTime> m_last_checked;
    bool m_folder_read = false;
    quint64 m_folder_generation = 0; // a look at a folder set before the latest one is dropped
    bool m_reminder_due = false;
    QTimer m_settle;
    QTimer m_reminder_timer;
    // The worker: one thread, so backups never overlap and are made in the order asked. Last, so that it is gone
    // before what its thread touches.
    QThreadPool m_worker;
};
