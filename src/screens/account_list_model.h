#pragma once

#include "store/account.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "store/store_watcher.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A text as one line: each run of line breaks becomes one blank, and past 500 characters it is cut with "…".
// Names and issuers are stored as they were typed, but a row or the code card has room for one line only.
QString one_line(const QString &text);

// The account list, its rows and its persistence: it owns the accounts, announces every change to the views
// before the data changes (insert, remove, replace, reset), marks the selected account's row, and writes the
// list's changes to the store on its saver's thread. Only rows whose mark changes are signalled when the selection
// moves, so the list keeps its scroll position and its delegates. While it watches the store, a change another
// program makes to the file shows in the list, and the window's own changes are made on what the file holds.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by MainScreen")

public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        IssuerRole,
        BackgroundColorRole,
        SelectedRole,
    };

    explicit AccountListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Account> &accounts() const { return m_accounts; }
    // The earlier versions of the account at row, newest first (none for a row out of range), as the store
    // keeps them: what a merge or an edit replaced.
    QList<account_sync::Version> history(int row) const;
    // This device's id, which stamps its changes in the history (empty while no account has any history).
    const QString &device() const { return m_device; }
    // The row of the first account equal to account; -1 when none is.
    qsizetype index_of(const Account &account) const { return m_accounts.indexOf(account); }

    // The list as read at start; no change to save.
    void reset(QList<Account> accounts);
    // Each change is kept for the next save().
    void append(const QList<Account> &accounts);
    void insert(int row, const Account &account);
    // Rows out of range are ignored.
    void remove(int row);
    void replace(int row, const Account &account);

    // The account whose rows are marked selected (every row equal to it); none clears the marks.
    void set_selected(const std::optional<Account> &account);
    bool is_selected(int row) const { return m_selected.value(row); }

    // The store as it was just read, with the accounts taken from it, so that the first save need not read the
    // file again.
    // Where the id that stamps this device's changes in the store comes from (StoreSaver::set_device).
    void set_device(std::function<QString()> device) { m_saver.set_device(std::move(device)); }
    void adopt_store(JsonStore store, const QList<Account> &accounts)
    {
        m_forgotten = false;
        m_saver.adopt(std::move(store), accounts);
    }
    // From now on the store is written under key (none: plain JSON), beginning with the list as it is now, in
    // one atomic replacement of the file. Returns the number of the change its outcome carries.
    quint64 save_under(const JsonStore::Key &key);
    // For locking: the list empties (the views are told), the store and its key are let go once every write
    // asked for is made, and the accounts' text is wiped by the last of their holders. Nothing of the file is
    // read or shown again until adopt_store.
    void forget();
    // From now on a change to the file at path is read and shown (and told by read_from_file).
    void watch(const QString &path);
    StoreWatcher &watcher() { return m_watcher; }
    // Writes the changes made since the last save to the store at path in the background; the outcome is logged,
    // a failure told through save_failed once the write has failed, and every outcome through save_reported.
    void save(const QString &path);
    // The number of the newest change handed to the saver (0 before the first), and of the newest change whose
    // outcome has been reported: the changes are all written, or have failed, once the two are equal.
    quint64 last_change() const { return m_last_change; }
    quint64 reported_change() const { return m_reported_change; }
    // The newest change an outcome has found in the file: a change up to it was written (a HOTP account's
    // counter shows its code only then).
    quint64 saved_change() const { return m_saved_change; }

Q_SIGNALS:
    // A save did not reach the disk, or the file could not be read again: error is the reason.
    void save_failed(const QString &error);
    // The watched file changed and cannot be read: message says so, as the user is told. It is not written while
    // it stays as it is.
    void file_unreadable(const QString &message);
    // The list now shows what another program put in the file, with the changes of the window's not yet
    // written on top.
    void read_from_file();
    // The saver's outcome for the changes up to last_change (saved, failed, or made on what another program
    // wrote) has been handled: logged, told, shown. Also after a look at the file, with last_change 0.
    void save_reported(quint64 last_change);
    // The saver told the accounts' earlier versions anew (they may be the same).
    void history_changed();

private:
    bool marked(int row) const;
    void record(const AccountChange &change);
    // The history's records wiped by their last holder, and gone.
    void wipe_history();
    void report_save_result(StoreSaver::Result result);
    // Shows accounts in place of the list, telling the views only of the rows that differ.
    void show_list(QList<Account> accounts);

    QList<Account> m_accounts;
    // The earlier versions by row, in step with m_accounts: empty while no account has any.
    StoreSaver::Histories m_history;
    QString m_device;
    std::optional<Account> m_selected_account;
    QList<bool> m_selected;         // one mark per row, in step with m_accounts
    QList<AccountChange> m_unsaved; // made since the last save()
    struct Sent
    {
        quint64 number;
        AccountChange change;
    };
    QList<Sent> m_unconfirmed; // handed to the saver and not yet in the file, oldest first
    quint64 m_last_change = 0;
    quint64 m_reported_change = 0;
    quint64 m_saved_change = 0;
    QString m_path;
    bool m_forgotten = false;
    StoreWatcher m_watcher;
    StoreSaver m_saver;
};
