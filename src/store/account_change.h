#pragma once

#include "store/account.h"

#include <QList>

// One change the window made to the account list, kept as what it did rather than as the list it left, so that
// it can be made again on the list the file holds when another program changed the file in between.
struct AccountChange
{
    enum class Kind
    {
        Insert,  // accounts go in at row (an undone deletion), or at the end when the list is shorter
        Append,  // accounts go after the last one (a new account, a restore)
        Replace, // the account equal to before becomes accounts.first() (an edit)
        Remove,  // the account equal to before goes (a deletion)
    };

    Kind kind = Kind::Append;
    int row = 0;             // where the window made the change: among equal accounts, the one nearest to it is meant
    Account before;          // Replace and Remove: the account as the window showed it
    QList<Account> accounts; // Insert, Append and Replace: what goes in

    static AccountChange insert(int row, const Account &account) { return {Kind::Insert, row, {}, {account}}; }
    static AccountChange append(const QList<Account> &accounts) { return {Kind::Append, 0, {}, accounts}; }
    static AccountChange replace(int row, const Account &before, const Account &after)
    {
        return {Kind::Replace, row, before, {after}};
    }
    static AccountChange remove(int row, const Account &before) { return {Kind::Remove, row, before, {}}; }
};

// Makes the change on list. An edit whose account is no longer there keeps the edited account, at the end: what
// the user saved is never dropped. A deletion whose account is no longer there changes nothing.
void apply_change(QList<Account> &list, const AccountChange &change);

// The row of the account equal to account nearest to row; -1 when none is.
qsizetype nearest_equal(const QList<Account> &list, const Account &account, int row);
