#pragma once

#include "store/account.h"
#include "store/json_store.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AccountListModel;
class Notices;

// What a person does to the account list - add, edit, delete and undo, append a restore - and the load at start:
// each changes the list model and saves. Failures to save or read are told through the notices. The selection
// is not this object's business: the main screen moves it after each operation.
class AccountOperations : public QObject
{
    Q_OBJECT

public:
    // Opens the store (at start: the one read while the layout loaded); no value, with the reason, when it
    // cannot be read.
    using StoreOpener = std::function<std::optional<JsonStore>(QString *error)>;

    AccountOperations(AccountListModel *accounts, QString store_path, Notices *notices, QObject *parent = nullptr);

    const QList<Account> &accounts() const;
    const QString &store_path() const { return m_store_path; }

    // The list as the store holds it, watched from now on. A store that does not exist yet gets the sample
    // account, saved; one that cannot be read leaves the list empty and the file untouched, and says so.
    void load(const StoreOpener &open_store);
    // Writes the changes made to the list in the background; a failure is told when the write has failed.
    void save();

    void add(const Account &account);
    // In place of the record at row; a row out of range changes nothing.
    void replace(int row, const Account &account);
    // After the last account, written once.
    void append(const QList<Account> &accounts);
    // The first account equal to account goes, and can be undone until forgotten (account_deleted). False when
    // no account is equal to it.
    bool remove(const Account &account);
    // Puts a deleted account back at its old place (or the end, when later deletions shortened the list) and
    // returns it; none once its deletion was forgotten.
    std::optional<Account> undo(int deletion);
    std::optional<Account> undo_last();
    void forget(int deletion);
    // Every deletion can no longer be undone (locking lets go of the accounts they hold).
    void forget_all() { m_deletions.clear(); }
    bool can_undo() const { return !m_deletions.isEmpty(); }

Q_SIGNALS:
    // deletion names the deletion for undo(); name is the account's, on one line.
    void account_deleted(int deletion, const QString &name);
    void deletion_undone(int deletion);

private:
    AccountListModel *m_accounts;
    QString m_store_path;
    Notices *m_notices;

    // The deletions that can still be undone, oldest first.
    struct Deletion
    {
        int id;
        int row;
        Account account;
    };
    QList<Deletion> m_deletions;
    int m_last_deletion = 0;
};
