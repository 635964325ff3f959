#include "store/account_sync.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

namespace account_sync {

namespace {

// The account's digest: the one made with it, or made now for an account put together without one.
QString digest_of(const SyncedAccount &account)
{
    return account.digest.isEmpty() ? record_digest(account.record) : account.digest;
}

// Ids longer than this in a file are not ours: the entry is skipped (its record then gets an id of its own).
constexpr qsizetype MAX_ID_LENGTH = 128;

// An account of the list being brought to new records: its record where known (in memory), only its digest
// where it was read from a file.
struct KnownEntry
{
    QString id;
    QString digest;
    Stamp changed;
    QList<Version> history;
    std::optional<Account> record;
};

// Newest first by stamp, and by digest between versions of one stamp: the same order whichever side a version
// came from.
bool newer_version(const Version &a, const Version &b)
{
    if (a.changed != b.changed) {
        return a.changed > b.changed;
    }
    return record_digest(a.record) > record_digest(b.record);
}

// Versions of an account other than current, each once, newest first, at most HISTORY_DEPTH.
QList<Version> trimmed_history(QList<Version> versions, const Account &current)
{
    std::sort(versions.begin(), versions.end(), newer_version);
    QList<Version> kept;
    for (Version &version : versions) {
        if (kept.size() == HISTORY_DEPTH) {
            break;
        }
        const bool seen = version.record == current || std::any_of(kept.cbegin(), kept.cend(), [&](const Version &k) {
                              return k.changed == version.changed && k.record == version.record;
                          });
        if (!seen) {
            kept.append(std::move(version));
        }
    }
    return kept;
}

// id, or id with "-2", "-3", … when taken: equal records added together each keep an account of their own.
QString unique_id(const QString &id, const QSet<QString> &taken)
{
    QString candidate = id;
    for (int n = 2; taken.contains(candidate); ++n) {
        candidate = id + u'-' + QString::number(n);
    }
    return candidate;
}

// For each record, the entry of known it is (or -1), and whether it is that entry unchanged.
struct Pairing
{
    QList<qsizetype> entry_of_record;
    QList<bool> unchanged;
    QList<bool> entry_taken;
};

// Whether record may be an edit of entry: it keeps the secret or the name, or it is one of the entry's earlier
// versions put back (restored in the editor), whatever it keeps. An entry read from a file has no record to
// compare with; its place alone tells.
bool may_be_edit_of(const KnownEntry &entry, const Account &record)
{
    if (!entry.record) {
        return true;
    }
    return entry.record->secret() == record.secret() || entry.record->name() == record.name() ||
           std::any_of(entry.history.cbegin(), entry.history.cend(),
                       [&record](const Version &version) { return version.record == record; });
}

Pairing pair_records(const QList<KnownEntry> &known, const QList<Account> &records, QList<QString> *digests)
{
    Pairing pairing{QList<qsizetype>(records.size(), -1), QList<bool>(records.size(), false),
                    QList<bool>(known.size(), false)};
    *digests = QList<QString>(records.size());
    // The very record a known account holds (the list was copied, then changed elsewhere) is that account, with no
    // digest to make: at a hundred thousand accounts, most of a save's work.
    QHash<const void *, qsizetype> entries_by_record;
    for (qsizetype i = 0; i < known.size(); ++i) {
        // Accounts sharing one record (a copy of it added) are met first to first, as by the digest below.
        if (known[i].record && !entries_by_record.contains(&known[i].record->json())) {
            entries_by_record.insert(&known[i].record->json(), i);
        }
    }
    for (qsizetype r = 0; r < records.size(); ++r) {
        const auto it = entries_by_record.constFind(&records[r].json());
        if (it != entries_by_record.cend() && !pairing.entry_taken[*it]) {
            pairing.entry_of_record[r] = *it;
            pairing.unchanged[r] = true;
            pairing.entry_taken[*it] = true;
            (*digests)[r] = known[*it].digest;
        }
    }
    // Then equal records, in order: among equal records the first stays the first.
    QHash<QString, QList<qsizetype>> entries_by_digest;
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (!pairing.entry_taken[i]) {
            entries_by_digest[known[i].digest].append(i);
        }
    }
    for (qsizetype r = 0; r < records.size(); ++r) {
        if (pairing.entry_of_record[r] >= 0) {
            continue;
        }
        (*digests)[r] = record_digest(records[r]);
        const auto it = entries_by_digest.find((*digests)[r]);
        if (it != entries_by_digest.end() && !it->isEmpty()) {
            const qsizetype entry = it->takeFirst();
            pairing.entry_of_record[r] = entry;
            pairing.unchanged[r] = true;
            pairing.entry_taken[entry] = true;
        }
    }
    // Then edits in place: a record after the record that is entry p stands where entry p + 1 stood, and is that
    // account edited if it keeps its secret or name. Going in order lets edits of neighbours follow one another.
    for (qsizetype r = 0; r < records.size(); ++r) {
        if (pairing.entry_of_record[r] >= 0) {
            continue;
        }
        const qsizetype before = r == 0 ? -1 : pairing.entry_of_record[r - 1];
        if (r > 0 && before < 0) {
            continue;
        }
        const qsizetype entry = before + 1;
        if (entry < known.size() && !pairing.entry_taken[entry] && may_be_edit_of(known[entry], records[r])) {
            pairing.entry_of_record[r] = entry;
            pairing.entry_taken[entry] = true;
        }
    }
    return pairing;
}

// Whether a and b differ in their HOTP counter alone: a code was shown, which is no version worth keeping.
bool only_counter_differs(const Account &a, const Account &b)
{
    if (!a.json().is_object() || !b.json().is_object() || !a.json().contains("counter")) {
        return false;
    }
    nlohmann::ordered_json without_a = a.json();
    nlohmann::ordered_json without_b = b.json();
    without_a.erase("counter");
    without_b.erase("counter");
    return json_values_equal(without_a, without_b);
}

SyncedList bring_to(const QList<KnownEntry> &known, QList<Deletion> deletions, const QList<Account> &records,
                    const Stamp &changed)
{
    QList<QString> digests;
    const Pairing pairing = pair_records(known, records, &digests);

    QSet<QString> taken;
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (pairing.entry_taken[i]) {
            taken.insert(known[i].id);
        }
    }
    SyncedList list;
    list.accounts.reserve(records.size());
    for (qsizetype r = 0; r < records.size(); ++r) {
        const qsizetype entry = pairing.entry_of_record[r];
        if (entry < 0) {
            const QString id = unique_id(u'c' + digests[r], taken);
            taken.insert(id);
            list.accounts.append({id, records[r], changed, {}, digests[r]});
            continue;
        }
        const KnownEntry &was = known[entry];
        if (pairing.unchanged[r]) {
            list.accounts.append({was.id, records[r], was.changed, was.history, digests[r]});
            continue;
        }
        QList<Version> history = was.history;
        if (was.record && !only_counter_differs(*was.record, records[r])) {
            history.prepend({*was.record, was.changed});
        }
        list.accounts.append(
            {was.id, records[r], changed, trimmed_history(std::move(history), records[r]), digests[r]});
    }
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (!pairing.entry_taken[i]) {
            deletions.append({known[i].id, changed});
        }
    }
    // An account back under the id of a deletion (the same account added again) is no longer deleted.
    deletions.removeIf([&](const Deletion &deletion) { return taken.contains(deletion.id); });
    std::sort(deletions.begin(), deletions.end(), [](const Deletion &a, const Deletion &b) { return a.id < b.id; });
    list.deletions = std::move(deletions);
    return list;
}

// A HOTP account's counter only goes up: each code it has shown is used up, on whichever device showed it. So the
// newer version keeps the higher of the two counters.
Account with_higher_counter(const Account &newer, const Account &older)
{
    const auto hotp = [](const Account &record) { return record.kind() == totp_logic::CodeKind::Hotp; };
    if (!hotp(newer) || !hotp(older) || !newer.counter() || !older.counter() || *older.counter() <= *newer.counter()) {
        return newer;
    }
    nlohmann::ordered_json json = newer.json();
    json["counter"] = *older.counter();
    return Account(std::move(json));
}

// The newer of two versions of one account, with the other in its history.
SyncedAccount newer_account(const SyncedAccount &a, const SyncedAccount &b)
{
    const bool a_wins = a.changed != b.changed ? a.changed > b.changed
                                               : digest_of(a) >= digest_of(b);
    const SyncedAccount &winner = a_wins ? a : b;
    const SyncedAccount &loser = a_wins ? b : a;
    QList<Version> history = winner.history;
    history.append({loser.record, loser.changed});
    history.append(loser.history);
    const Account record = with_higher_counter(winner.record, loser.record);
    const QString digest = &record.json() == &winner.record.json() ? digest_of(winner) : record_digest(record);
    return {winner.id, record, winner.changed, trimmed_history(std::move(history), record), digest};
}

QHash<QString, Stamp> newest_deletions(const QList<Deletion> &a, const QList<Deletion> &b)
{
    QHash<QString, Stamp> newest;
    for (const QList<Deletion> *side : {&a, &b}) {
        for (const Deletion &deletion : *side) {
            auto it = newest.find(deletion.id);
            if (it == newest.end()) {
                newest.insert(deletion.id, deletion.deleted);
            } else if (deletion.deleted > *it) {
                *it = deletion.deleted;
            }
        }
    }
    return newest;
}

std::optional<Stamp> stamp_of(const nlohmann::ordered_json &value, const char *time_key)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto time = value.find(time_key);
    if (time == value.end() || !time->is_number_integer()) {
        return std::nullopt;
    }
    Stamp stamp{time->get<qint64>(), {}};
    if (const auto device = value.find("device"); device != value.end() && device->is_string()) {
        stamp.device = QString::fromStdString(device->get_ref<const std::string &>());
    }
    return stamp;
}

std::optional<QString> id_of(const nlohmann::ordered_json &value)
{
    const auto id = value.find("id");
    if (id == value.end() || !id->is_string() || id->get_ref<const std::string &>().empty() ||
        qsizetype(id->get_ref<const std::string &>().size()) > MAX_ID_LENGTH) {
        return std::nullopt;
    }
    return QString::fromStdString(id->get_ref<const std::string &>());
}

QList<Version> history_of(const nlohmann::ordered_json &entry)
{
    QList<Version> history;
    const auto versions = entry.find("history");
    if (versions == entry.end() || !versions->is_array()) {
        return history;
    }
    for (const nlohmann::ordered_json &version : *versions) {
        const std::optional<Stamp> changed = stamp_of(version, "changed");
        const auto record = changed ? version.find("record") : version.end();
        if (changed && record != version.end() && record->is_object()) {
            history.append({Account(*record), *changed});
        }
        if (history.size() == HISTORY_DEPTH) {
            break;
        }
    }
    return history;
}

nlohmann::ordered_json stamp_json(const char *time_key, const Stamp &stamp)
{
    return {{time_key, stamp.time_ms}, {"device", stamp.device.toStdString()}};
}

// Whether a and b hold the same accounts and deletion markers, in whatever order.
bool same_but_for_order(const SyncedList &a, const SyncedList &b)
{
    const auto by_id = [](const auto &x, const auto &y) { return x.id < y.id; };
    QList<SyncedAccount> accounts_a = a.accounts;
    QList<SyncedAccount> accounts_b = b.accounts;
    QList<Deletion> deletions_a = a.deletions;
    QList<Deletion> deletions_b = b.deletions;
    std::sort(accounts_a.begin(), accounts_a.end(), by_id);
    std::sort(accounts_b.begin(), accounts_b.end(), by_id);
    std::sort(deletions_a.begin(), deletions_a.end(), by_id);
    std::sort(deletions_b.begin(), deletions_b.end(), by_id);
    return accounts_a == accounts_b && deletions_a == deletions_b;
}

} // namespace

std::strong_ordering operator<=>(const Stamp &a, const Stamp &b)
{
    if (a.time_ms != b.time_ms) {
        return a.time_ms <=> b.time_ms;
    }
    const int devices = QString::compare(a.device, b.device, Qt::CaseSensitive);
    return devices < 0 ? std::strong_ordering::less
                       : devices > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

QList<Account> SyncedList::records() const
{
    QList<Account> list;
    list.reserve(accounts.size());
    for (const SyncedAccount &account : accounts) {
        list.append(account.record);
    }
    return list;
}

QString record_digest(const Account &record)
{
    // A std::map JSON writes keys sorted: one text for equal records in any key order.
    const nlohmann::json sorted = record.json();
    const std::string text = sorted.dump();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256)
            .first(16)
            .toHex());
}

Stamp next_stamp(const SyncedList &list, qint64 now_ms, const QString &device)
{
    qint64 newest = now_ms - 1;
    for (const SyncedAccount &account : list.accounts) {
        newest = std::max(newest, account.changed.time_ms);
    }
    for (const Deletion &deletion : list.deletions) {
        newest = std::max(newest, deletion.deleted.time_ms);
    }
    return {newest + 1, device};
}

SyncedList reconcile(const SyncedList &known, const QList<Account> &records, const Stamp &changed)
{
    // Markers are forgotten by a change of this device's own, never by a merge: two devices whose clocks disagree
    // about a marker's age would otherwise write each other's copy back and forth until both clocks passed it.
    QList<Deletion> deletions = known.deletions;
    deletions.removeIf(
        [&](const Deletion &deletion) { return changed.time_ms - deletion.deleted.time_ms > DELETION_KEPT_MS; });
    QList<KnownEntry> entries;
    entries.reserve(known.accounts.size());
    for (const SyncedAccount &account : known.accounts) {
        entries.append({account.id, digest_of(account), account.changed, account.history, account.record});
    }
    return bring_to(entries, std::move(deletions), records, changed);
}

SyncedList merge(const SyncedList &ours, const SyncedList &theirs)
{
    QHash<QString, const SyncedAccount *> their_accounts;
    for (const SyncedAccount &account : theirs.accounts) {
        their_accounts.insert(account.id, &account);
    }
    QHash<QString, const SyncedAccount *> our_accounts;
    for (const SyncedAccount &account : ours.accounts) {
        our_accounts.insert(account.id, &account);
    }
    QHash<QString, Stamp> deleted = newest_deletions(ours.deletions, theirs.deletions);
    // A deletion stands against a change made before it; a change made after it brings the account back.
    const auto survives = [&](const SyncedAccount &account) {
        const auto deletion = deleted.constFind(account.id);
        return deletion == deleted.cend() || account.changed > *deletion;
    };

    SyncedList merged;
    QSet<QString> kept_ids;
    for (const SyncedAccount &account : ours.accounts) {
        const auto theirs_too = their_accounts.constFind(account.id);
        SyncedAccount result = theirs_too == their_accounts.cend() ? account : newer_account(account, **theirs_too);
        if (survives(result) && !kept_ids.contains(result.id)) {
            kept_ids.insert(result.id);
            merged.accounts.append(std::move(result));
        }
    }
    // Theirs' new accounts, each after the account it follows in theirs: grouped by the account of ours they come
    // after (an empty key: before all of ours), in theirs' order.
    const QSet<QString> kept_of_ours = kept_ids;
    QHash<QString, QList<SyncedAccount>> added_after;
    QString anchor;
    for (const SyncedAccount &account : theirs.accounts) {
        if (kept_of_ours.contains(account.id)) {
            anchor = account.id;
        } else if (!our_accounts.contains(account.id) && !kept_ids.contains(account.id) && survives(account)) {
            added_after[anchor].append(account);
            kept_ids.insert(account.id);
        }
    }
    if (!added_after.isEmpty()) {
        QList<SyncedAccount> ordered = added_after.take(QString());
        ordered.reserve(merged.accounts.size() + ordered.size());
        for (SyncedAccount &account : merged.accounts) {
            const QString id = account.id;
            ordered.append(std::move(account));
            if (const auto group = added_after.find(id); group != added_after.end()) {
                ordered.append(std::move(*group));
            }
        }
        merged.accounts = std::move(ordered);
    }

    for (auto it = deleted.cbegin(); it != deleted.cend(); ++it) {
        if (!kept_ids.contains(it.key())) {
            merged.deletions.append({it.key(), *it});
        }
    }
    // The markers in one order on every device, so that two merges of the same copies write the same file.
    std::sort(merged.deletions.begin(), merged.deletions.end(),
              [](const Deletion &a, const Deletion &b) { return a.id < b.id; });
    // Their copy holds all of it already, in its own order: two devices that took in each other's adds at once
    // place them apart, and each writing its order back would have the other write its own, for ever.
    if (same_but_for_order(merged, theirs)) {
        return theirs;
    }
    return merged;
}

nlohmann::ordered_json sync_json(const SyncedList &list)
{
    nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
    for (const SyncedAccount &account : list.accounts) {
        nlohmann::ordered_json entry = {{"id", account.id.toStdString()},
                                        {"digest", digest_of(account).toStdString()}};
        entry.update(stamp_json("changed", account.changed));
        if (!account.history.isEmpty()) {
            nlohmann::ordered_json history = nlohmann::ordered_json::array();
            for (const Version &version : account.history) {
                nlohmann::ordered_json step = stamp_json("changed", version.changed);
                step["record"] = version.record.json();
                history.push_back(std::move(step));
            }
            entry["history"] = std::move(history);
        }
        accounts.push_back(std::move(entry));
    }
    nlohmann::ordered_json deleted = nlohmann::ordered_json::array();
    for (const Deletion &deletion : list.deletions) {
        nlohmann::ordered_json marker = {{"id", deletion.id.toStdString()}};
        marker.update(stamp_json("deleted", deletion.deleted));
        deleted.push_back(std::move(marker));
    }
    return {{"version", 1}, {"accounts", std::move(accounts)}, {"deleted", std::move(deleted)}};
}

SyncedList read_synced(const QList<Account> &records, const nlohmann::ordered_json &sync, Stamp unstamped)
{
    QList<KnownEntry> entries;
    QList<Deletion> deletions;
    QSet<QString> ids;
    if (sync.is_object()) {
        if (const auto accounts = sync.find("accounts"); accounts != sync.end() && accounts->is_array()) {
            for (const nlohmann::ordered_json &entry : *accounts) {
                const std::optional<Stamp> changed = stamp_of(entry, "changed");
                const std::optional<QString> id = changed ? id_of(entry) : std::nullopt;
                const auto digest = id ? entry.find("digest") : entry.end();
                if (!id || digest == entry.end() || !digest->is_string() || ids.contains(*id)) {
                    continue; // not an entry this build wrote: its record is taken as one without an id
                }
                ids.insert(*id);
                entries.append({*id, QString::fromStdString(digest->get_ref<const std::string &>()), *changed,
                                history_of(entry), std::nullopt});
            }
        }
        if (const auto markers = sync.find("deleted"); markers != sync.end() && markers->is_array()) {
            QSet<QString> marked;
            for (const nlohmann::ordered_json &marker : *markers) {
                const std::optional<Stamp> deleted = stamp_of(marker, "deleted");
                const std::optional<QString> id = deleted ? id_of(marker) : std::nullopt;
                if (id && !ids.contains(*id) && !marked.contains(*id)) {
                    marked.insert(*id);
                    deletions.append({*id, *deleted});
                }
            }
        }
    }
    qint64 newest = unstamped.time_ms - 1;
    for (const KnownEntry &entry : std::as_const(entries)) {
        newest = std::max(newest, entry.changed.time_ms);
    }
    for (const Deletion &deletion : std::as_const(deletions)) {
        newest = std::max(newest, deletion.deleted.time_ms);
    }
    unstamped.time_ms = newest + 1;
    return bring_to(entries, std::move(deletions), records, unstamped);
}

bool is_conflict_copy(const QString &file_name, const QString &store_name)
{
    const qsizetype dot = store_name.lastIndexOf(u'.');
    const QStringView base = dot < 0 ? QStringView(store_name) : QStringView(store_name).first(dot);
    const QStringView extension = dot < 0 ? QStringView() : QStringView(store_name).sliced(dot);
    if (!file_name.startsWith(base) || !file_name.endsWith(extension) ||
        file_name.size() <= base.size() + extension.size()) {
        return false;
    }
    const QStringView middle = QStringView(file_name).sliced(base.size(), file_name.size() - base.size() - extension.size());
    return middle.startsWith(u".sync-conflict-") ||
           (middle.startsWith(u" (") && middle.endsWith(u')') && middle.contains(u"conflicted copy"));
}

} // namespace account_sync
