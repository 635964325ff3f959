#pragma once

#include "store/account.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <compare>

// Several devices keep one store in a folder a file-sync engine keeps in step (Syncthing, Nextcloud, Dropbox).
// Such engines never merge: when two devices change the file between two syncs, one copy wins whole and the other
// is set aside. So each account carries a stable id and the stamp of its last change, and a deletion leaves a
// marker, so that two copies of the store can be merged account by account and nothing either device did is lost.
//
// In the file, all of this sits in a "sync" record of the store beside its "accounts" record: the list keeps its
// shape and its records stay byte for byte what they are (a build that knows nothing of ids keeps the record
// untouched, as it keeps every record it does not read). Each account is tied to its entry in "sync" by a digest
// of its content, so a list changed without the ids (by such a build, or by hand) is told apart from the list the
// ids were written for.
namespace account_sync {

// A deletion marker is forgotten after this long: long enough for every device to have synced since.
inline constexpr qint64 DELETION_KEPT_MS = 90LL * 24 * 60 * 60 * 1000;
// Earlier versions an account keeps, newest first: what a merge or an edit replaced, visible and restorable.
inline constexpr qsizetype HISTORY_DEPTH = 3;

// When, by the device's own clock, and on which device a change was made. Stamps order by time, then by device,
// so that every device orders two changes the same way.
struct Stamp
{
    qint64 time_ms = 0;
    // The device's id; empty for a change whose device is not known (a build without ids, an edit by hand).
    QString device;

    friend bool operator==(const Stamp &a, const Stamp &b) = default;
    friend std::strong_ordering operator<=>(const Stamp &a, const Stamp &b);
};

struct Version
{
    Account record;
    Stamp changed;

    friend bool operator==(const Version &a, const Version &b) = default;
};

struct SyncedAccount
{
    QString id;
    Account record;
    Stamp changed;
    QList<Version> history; // earlier versions, newest first, at most HISTORY_DEPTH, none equal to record
    QString digest{};       // record_digest(record), made with it; empty: not made yet

    friend bool operator==(const SyncedAccount &a, const SyncedAccount &b) = default;
};

struct Deletion
{
    QString id;
    Stamp deleted;

    friend bool operator==(const Deletion &a, const Deletion &b) = default;
};

// The accounts in the list's order, and the markers of those deleted.
struct SyncedList
{
    QList<SyncedAccount> accounts;
    QList<Deletion> deletions;

    QList<Account> records() const;

    friend bool operator==(const SyncedList &a, const SyncedList &b) = default;
};

// The stamp for a change made at now_ms on device: later than every stamp list holds, so that a change made after
// another was seen orders after it even where this device's clock is behind the other's.
Stamp next_stamp(const SyncedList &list, qint64 now_ms, const QString &device);

// known brought to records, the same list after changes that carried no ids (the window's own, or those of a build
// or an editor that knows nothing of them). A record equal to an account of known keeps its id, stamp and history.
// A record that is not, standing where an account of known that has no equal record stood (after the same
// neighbour) and keeping its secret or its name, or equal to one of its earlier versions (one restored), is that
// account edited: it keeps the id and takes changed, the
// earlier version going into its history. Any other record is new: its id is made from its content (two devices that add the same account, or
// read the same list without ids, give it the same id), stamped changed. Accounts of known left over are deleted,
// stamped changed. Markers older than DELETION_KEPT_MS at changed are forgotten.
SyncedList reconcile(const SyncedList &known, const QList<Account> &records, const Stamp &changed);

// One list from two copies of it, the same whichever is ours, but for the order. By id: an account one side has
// and the other has no word of is kept (an add); an account on both sides keeps the newer change, the other going
// into its history; a deletion stands unless the other side changed the account after it. Every marker of either
// side is kept (reconcile forgets them). The order is ours, with theirs' new accounts after the account they
// follow in theirs; or theirs, where theirs holds all the merge does.
SyncedList merge(const SyncedList &ours, const SyncedList &theirs);

// The "sync" value of list, written beside its records.
nlohmann::ordered_json sync_json(const SyncedList &list);

// The list a file holds: its records and its "sync" value (null, or anything unreadable, when there is none).
// Records the value does not describe (the list was changed without it, or the file has none) are reconciled
// with what it describes, as changed at unstamped (the file's time, on no known device), or just after the newest
// change the value holds where that is later: they were changed after it was written. The value holds no records
// but those of the history, so here a record's place alone tells an edit.
SyncedList read_synced(const QList<Account> &records, const nlohmann::ordered_json &sync, Stamp unstamped);

// Whether file_name, in the store's folder, is a copy of the store file store_name that a file-sync engine set
// aside when two devices changed it at once: Syncthing's "accounts.sync-conflict-<date>-<time>-<device>.json",
// and the "accounts (… conflicted copy …).json" of Nextcloud and Dropbox. Never the engines' own temporaries.
bool is_conflict_copy(const QString &file_name, const QString &store_name);

// The digest that ties a record to its entry in "sync": equal for equal records, whatever their key order.
QString record_digest(const Account &record);

} // namespace account_sync
