#include "store/account_change.h"

#include <algorithm>

qsizetype nearest_equal(const QList<Account> &list, const Account &account, int row)
{
    // Outward from row, so that of two equal accounts the one the window meant is found first; in the usual case
    // (the file as the window showed it) the first comparison finds it.
    const qsizetype size = list.size();
    const qsizetype start = std::clamp<qsizetype>(row, 0, qMax<qsizetype>(0, size - 1));
    for (qsizetype distance = 0; distance < size; ++distance) {
        const qsizetype after = start + distance;
        const qsizetype before = start - distance;
        if (after >= size && before < 0) {
            break;
        }
        if (after < size && list.at(after) == account) {
            return after;
        }
        if (distance > 0 && before >= 0 && list.at(before) == account) {
            return before;
        }
    }
    return -1;
}

void apply_change(QList<Account> &list, const AccountChange &change)
{
    switch (change.kind) {
    case AccountChange::Kind::Insert: {
        qsizetype row = std::clamp<qsizetype>(change.row, 0, list.size());
        for (const Account &account : change.accounts) {
            list.insert(row++, account);
        }
        return;
    }
    case AccountChange::Kind::Append:
        list.append(change.accounts);
        return;
    case AccountChange::Kind::Replace: {
        if (change.accounts.isEmpty()) {
            return;
        }
        const qsizetype row = nearest_equal(list, change.before, change.row);
        if (row >= 0) {
            list[row] = change.accounts.first();
        } else {
            list.append(change.accounts.first());
        }
        return;
    }
    case AccountChange::Kind::Remove:
        if (const qsizetype row = nearest_equal(list, change.before, change.row); row >= 0) {
            list.removeAt(row);
        }
        return;
    }
}
