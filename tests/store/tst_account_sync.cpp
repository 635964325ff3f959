// Two copies of one account list, each changed on its own device, merged by id: every pair of changes, clocks
// that disagree, and the "sync" value that carries ids and stamps in the file beside an unchanged list.
#include "store/account_sync.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace account_sync;

namespace {

constexpr qint64 DAY_MS = 24LL * 60 * 60 * 1000;

Account record(const QString &name, const QString &secret = u"JBSWY3DPEHPK3PXP"_s)
{
    return Account(nlohmann::ordered_json{{"name", name.toStdString()},
                                          {"secret", secret.toStdString()},
                                          {"issuer", ""},
                                          {"digits", 6},
                                          {"period", 30}});
}

QString name_of(const Account &account) { return account.name().value_or(u"?"_s); }

QStringList names(const QList<Account> &records)
{
    QStringList list;
    for (const Account &account : records) {
        list.append(name_of(account));
    }
    return list;
}

QStringList sorted_names(const SyncedList &list)
{
    QStringList sorted = names(list.records());
    sorted.sort();
    return sorted;
}

// What a list holds, order aside: a text per account and per deletion, to compare two merges.
QStringList contents(const SyncedList &list)
{
    QStringList items;
    for (const SyncedAccount &account : list.accounts) {
        QStringList history;
        for (const Version &version : account.history) {
            history.append(name_of(version.record) + u'@' + QString::number(version.changed.time_ms));
        }
        items.append(u"%1 %2 %3@%4 [%5]"_s.arg(account.id, name_of(account.record), account.changed.device)
                         .arg(account.changed.time_ms)
                         .arg(history.join(u',')));
    }
    for (const Deletion &deletion : list.deletions) {
        items.append(u"deleted %1 %2@%3"_s.arg(deletion.id, deletion.deleted.device).arg(deletion.deleted.time_ms));
    }
    items.sort();
    return items;
}

const SyncedList &base_list()
{
    static const SyncedList base = reconcile({}, {record(u"x"_s), record(u"y"_s, u"GEZDGNBVGY3TQOJQ"_s)},
                                             {100, u"base"_s});
    return base;
}

// base after one change on device: "none", "add" (an account named added, its secret shared), "edit" (target
// renamed target-device) or "delete" (target).
SyncedList changed(const QString &change, const QString &target, const QString &added, const QString &device,
                   qint64 time)
{
    QList<Account> records = base_list().records();
    const auto row = std::find_if(records.begin(), records.end(),
                                  [&](const Account &account) { return name_of(account) == target; }) -
                     records.begin();
    if (change == u"add") {
        records.append(record(added, u"MFRGGZDFMZTWQ2LK"_s));
    } else if (change == u"edit") {
        records[row] = record(target + u'-' + device);
    } else if (change == u"delete") {
        records.removeAt(row);
    }
    return reconcile(base_list(), records, {time, device});
}

} // namespace

class TestAccountSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void every_pair_of_changes_merges_by_id_data();
    void every_pair_of_changes_merges_by_id();
    void theirs_new_accounts_follow_the_account_they_follow();
    void a_change_after_seeing_another_wins_whatever_the_clock();
    void a_counter_never_goes_back();
    void deletion_markers_are_forgotten_after_their_time_data();
    void deletion_markers_are_forgotten_after_their_time();
    void an_edit_keeps_the_id_and_the_earlier_versions();
    void an_account_added_again_is_no_longer_deleted();
    void the_sync_value_reads_back_what_was_written();
    void a_list_changed_without_the_ids_keeps_them_where_it_can();
    void a_file_without_ids_gives_the_same_ids_on_every_device();
    void conflict_copies_are_told_from_other_files_data();
    void conflict_copies_are_told_from_other_files();
    void a_damaged_sync_value_is_read_around_data();
    void a_damaged_sync_value_is_read_around();
};

void TestAccountSync::every_pair_of_changes_merges_by_id_data()
{
    QTest::addColumn<QString>("ours");     // device A's change
    QTest::addColumn<QString>("theirs");   // device B's change
    QTest::addColumn<bool>("same");        // both change x (adds: the same account); otherwise A x and B y
    QTest::addColumn<qint64>("our_time");  // when A changed it, by A's clock
    QTest::addColumn<qint64>("their_time");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("x_history"); // the earlier versions the surviving x keeps, newest first

    const QStringList changes = {u"none"_s, u"add"_s, u"edit"_s, u"delete"_s};
    // Each cell: the accounts after the merge when B's change is the later one.
    const QHash<QString, QStringList> same = {
        {u"none none"_s, {u"x"_s, u"y"_s}},
        {u"none add"_s, {u"new"_s, u"x"_s, u"y"_s}},
        {u"none edit"_s, {u"x-B"_s, u"y"_s}},
        {u"none delete"_s, {u"y"_s}},
        {u"add none"_s, {u"new"_s, u"x"_s, u"y"_s}},
        {u"add add"_s, {u"new"_s, u"x"_s, u"y"_s}}, // the same account added on both devices is one
        {u"add edit"_s, {u"new"_s, u"x-B"_s, u"y"_s}},
        {u"add delete"_s, {u"new"_s, u"y"_s}},
        {u"edit none"_s, {u"x-A"_s, u"y"_s}},
        {u"edit add"_s, {u"new"_s, u"x-A"_s, u"y"_s}},
        {u"edit edit"_s, {u"x-B"_s, u"y"_s}},
        {u"edit delete"_s, {u"y"_s}}, // deleted after the edit: deleted
        {u"delete none"_s, {u"y"_s}},
        {u"delete add"_s, {u"new"_s, u"y"_s}},
        {u"delete edit"_s, {u"x-B"_s, u"y"_s}}, // changed after the deletion: back
        {u"delete delete"_s, {u"y"_s}},
    };
    const QHash<QString, QStringList> different = {
        {u"none none"_s, {u"x"_s, u"y"_s}},
        {u"add add"_s, {u"new A"_s, u"new B"_s, u"x"_s, u"y"_s}},
        {u"add edit"_s, {u"new A"_s, u"x"_s, u"y-B"_s}},
        {u"edit add"_s, {u"new B"_s, u"x-A"_s, u"y"_s}},
        {u"edit edit"_s, {u"x-A"_s, u"y-B"_s}},
        {u"edit delete"_s, {u"x-A"_s}},
        {u"delete edit"_s, {u"y-B"_s}},
        {u"delete delete"_s, QStringList()},
        {u"add delete"_s, {u"new A"_s, u"x"_s}},
        {u"delete add"_s, {u"new B"_s, u"y"_s}},
        {u"none edit"_s, {u"x"_s, u"y-B"_s}},
        {u"edit none"_s, {u"x-A"_s, u"y"_s}},
        {u"none delete"_s, {u"x"_s}},
        {u"delete none"_s, {u"y"_s}},
        {u"none add"_s, {u"new B"_s, u"x"_s, u"y"_s}},
        {u"add none"_s, {u"new A"_s, u"x"_s, u"y"_s}},
    };
    for (const QString &ours : changes) {
        for (const QString &theirs : changes) {
            const QString cell = ours + u' ' + theirs;
            const QStringList x_history =
                cell == u"edit edit"_s ? QStringList{u"x-A"_s, u"x"_s}
                : (cell == u"edit none"_s || cell == u"none edit"_s || cell == u"edit add"_s ||
                   cell == u"add edit"_s || cell == u"delete edit"_s)
                    ? QStringList{u"x"_s}
                    : QStringList();
            QTest::addRow("same account: %s / %s", qPrintable(ours), qPrintable(theirs))
                << ours << theirs << true << qint64(1000) << qint64(2000) << same.value(cell) << x_history;
            const QStringList x_history_apart = cell.startsWith(u"edit"_s) ? QStringList{u"x"_s} : QStringList();
            QTest::addRow("different accounts: %s / %s", qPrintable(ours), qPrintable(theirs))
                << ours << theirs << false << qint64(1000) << qint64(2000) << different.value(cell)
                << x_history_apart;
        }
    }
    // A's change the later one.
    QTest::newRow("same account: edit / edit, A's the later")
        << u"edit"_s << u"edit"_s << true << qint64(2000) << qint64(1000) << QStringList{u"x-A"_s, u"y"_s}
        << QStringList{u"x-B"_s, u"x"_s};
    QTest::newRow("same account: edit / delete, the edit the later")
        << u"edit"_s << u"delete"_s << true << qint64(2000) << qint64(1000) << QStringList{u"x-A"_s, u"y"_s}
        << QStringList{u"x"_s};
    QTest::newRow("same account: delete / edit, the deletion the later")
        << u"delete"_s << u"edit"_s << true << qint64(2000) << qint64(1000) << QStringList{u"y"_s} << QStringList();
    // A's clock an hour fast: its edit, made first, counts as the later one; B's is kept in the history.
    QTest::newRow("same account: edit / edit, A's clock an hour fast")
        << u"edit"_s << u"edit"_s << true << qint64(1000 + 3600'000) << qint64(2000)
        << QStringList{u"x-A"_s, u"y"_s} << QStringList{u"x-B"_s, u"x"_s};
    // The same stamp time on both: the device orders them, the same way on both.
    QTest::newRow("same account: edit / edit at the same millisecond")
        << u"edit"_s << u"edit"_s << true << qint64(1000) << qint64(1000) << QStringList{u"x-B"_s, u"y"_s}
        << QStringList{u"x-A"_s, u"x"_s};
}

void TestAccountSync::every_pair_of_changes_merges_by_id()
{
    QFETCH(QString, ours);
    QFETCH(QString, theirs);
    QFETCH(bool, same);
    QFETCH(qint64, our_time);
    QFETCH(qint64, their_time);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, x_history);

    const SyncedList a = changed(ours, u"x"_s, same ? u"new"_s : u"new A"_s, u"A"_s, our_time);
    const SyncedList b = changed(theirs, same ? u"x"_s : u"y"_s, same ? u"new"_s : u"new B"_s, u"B"_s, their_time);
    const SyncedList merged = merge(a, b);

    QCOMPARE(sorted_names(merged), expected);
    // Both devices come to the same list, and merging it again with either copy changes nothing.
    QCOMPARE(contents(merge(b, a)), contents(merged));
    QCOMPARE(contents(merge(merged, a)), contents(merged));
    QCOMPARE(contents(merge(b, merged)), contents(merged));

    QStringList history;
    for (const SyncedAccount &account : merged.accounts) {
        if (name_of(account.record).startsWith(u'x')) {
            for (const Version &version : account.history) {
                history.append(name_of(version.record));
            }
        }
    }
    QCOMPARE(history, x_history);
    // A deleted account leaves its marker; none for an account that is there.
    const bool x_there = std::any_of(expected.cbegin(), expected.cend(), [](const QString &n) { return n.startsWith(u'x'); });
    const QString x_id = base_list().accounts[0].id;
    const bool x_marked = std::any_of(merged.deletions.cbegin(), merged.deletions.cend(),
                                      [&](const Deletion &d) { return d.id == x_id; });
    QCOMPARE(x_marked, !x_there);
}

void TestAccountSync::theirs_new_accounts_follow_the_account_they_follow()
{
    const SyncedList base = reconcile({}, {record(u"a"_s), record(u"b"_s, u"GEZDGNBV"_s), record(u"c"_s, u"MFRGGZDF"_s)},
                                      {100, u"base"_s});
    QList<Account> ours_records = base.records();
    ours_records.append(record(u"ours"_s, u"MZXW6YTB"_s));
    QList<Account> theirs_records = base.records();
    theirs_records.insert(1, record(u"after a"_s, u"ONSWG4TF"_s));
    theirs_records.insert(2, record(u"after that"_s, u"OBQXG43X"_s));
    theirs_records.prepend(record(u"first"_s, u"NZXXIZLT"_s));
    const SyncedList merged =
        merge(reconcile(base, ours_records, {200, u"A"_s}), reconcile(base, theirs_records, {300, u"B"_s}));
    QCOMPARE(names(merged.records()),
             (QStringList{u"first"_s, u"a"_s, u"after a"_s, u"after that"_s, u"b"_s, u"c"_s, u"ours"_s}));
}

void TestAccountSync::a_change_after_seeing_another_wins_whatever_the_clock()
{
    // B's clock is an hour behind A's. B syncs A's edit, then edits the same account itself: its edit is the later
    // one, although its clock says otherwise, and A's copy, merged again, does not undo it.
    const qint64 hour = 3600'000;
    QList<Account> by_a = base_list().records();
    by_a[0] = record(u"x-A"_s);
    const SyncedList a = reconcile(base_list(), by_a, {5 * hour, u"A"_s});
    const SyncedList b_seen = merge(base_list(), a);

    QList<Account> by_b = b_seen.records();
    by_b[0] = record(u"x-B"_s);
    const Stamp stamp = next_stamp(b_seen, 4 * hour + 60'000, u"B"_s);
    QVERIFY(stamp > a.accounts[0].changed);
    const SyncedList b = reconcile(b_seen, by_b, stamp);

    QCOMPARE(names(merge(a, b).records()), (QStringList{u"x-B"_s, u"y"_s}));
    QCOMPARE(names(merge(b, a).records()), (QStringList{u"x-B"_s, u"y"_s}));
    // Where the clock is ahead of every stamp, the stamp is the clock's.
    QCOMPARE(next_stamp(b_seen, 9 * hour, u"B"_s), (Stamp{9 * hour, u"B"_s}));
}

void TestAccountSync::a_counter_never_goes_back()
{
    // A HOTP account: A shows codes up to counter 5, B (later, by the clock) only one, from 2: B's change wins,
    // but with A's counter, so that no code A has shown is shown again.
    const auto hotp = [](const QString &name, quint64 counter) {
        nlohmann::ordered_json json = record(name).json();
        json["type"] = "hotp";
        json["counter"] = counter;
        return Account(std::move(json));
    };
    const SyncedList base = reconcile({}, {hotp(u"h"_s, 2)}, {100, u"base"_s});
    const SyncedList a = reconcile(base, {hotp(u"h"_s, 5)}, {1000, u"A"_s});
    const SyncedList b = reconcile(base, {hotp(u"h renamed"_s, 3)}, {2000, u"B"_s});
    for (const SyncedList &merged : {merge(a, b), merge(b, a)}) {
        QCOMPARE(merged.accounts.size(), 1);
        QCOMPARE(name_of(merged.accounts[0].record), u"h renamed"_s);
        QCOMPARE(merged.accounts[0].record.counter(), std::optional<quint64>(5));
    }
    // Showing a code is no version worth keeping: A's steps left no history, B's rename did.
    QVERIFY(a.accounts[0].history.isEmpty());
    QCOMPARE(b.accounts[0].history.size(), 1);
}

void TestAccountSync::deletion_markers_are_forgotten_after_their_time_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a day") << DAY_MS << true;
    QTest::newRow("to the millisecond") << DELETION_KEPT_MS << true;
    QTest::newRow("a millisecond more") << DELETION_KEPT_MS + 1 << false;
    QTest::newRow("a year") << 365 * DAY_MS << false;
}

void TestAccountSync::deletion_markers_are_forgotten_after_their_time()
{
    QFETCH(qint64, age);
    QFETCH(bool, kept);
    const SyncedList deleted = reconcile(base_list(), {base_list().records().at(1)}, {1000, u"A"_s});
    QCOMPARE(deleted.deletions.size(), 1);
    // Forgotten by the next change of this device's own, after that long.
    QList<Account> added = deleted.records();
    added.append(record(u"z"_s, u"MFRGGZDF"_s));
    const SyncedList later = reconcile(deleted, added, {1000 + age, u"A"_s});
    QCOMPARE(later.deletions.size(), kept ? 1 : 0);
    QCOMPARE(names(later.records()), (QStringList{u"y"_s, u"z"_s}));
    // Never by a merge: a device whose clock says the marker is old would otherwise drop what the other still
    // writes back, again and again.
    QCOMPARE(merge(later, deleted).deletions.size(), 1);
}

void TestAccountSync::an_edit_keeps_the_id_and_the_earlier_versions()
{
    SyncedList list = base_list();
    const QString id = list.accounts[0].id;
    for (int step = 1; step <= HISTORY_DEPTH + 2; ++step) {
        QList<Account> records = list.records();
        records[0] = record(u"x"_s + QString::number(step));
        list = reconcile(list, records, {100 + step, u"A"_s});
    }
    QCOMPARE(list.accounts[0].id, id);
    QCOMPARE(list.accounts[0].changed, (Stamp{100 + HISTORY_DEPTH + 2, u"A"_s}));
    QStringList history;
    for (const Version &version : list.accounts[0].history) {
        history.append(name_of(version.record));
    }
    QCOMPARE(history, (QStringList{u"x4"_s, u"x3"_s, u"x2"_s}));
    QVERIFY(list.deletions.isEmpty());

    // Another account in its place, with neither its secret nor its name, is not an edit of it: it is new, and the
    // first is deleted.
    QList<Account> replaced = list.records();
    replaced[0] = record(u"other"_s, u"ONSWG4TF"_s);
    const SyncedList other = reconcile(list, replaced, {150, u"A"_s});
    QVERIFY(other.accounts[0].id != id);
    QVERIFY(other.accounts[0].history.isEmpty());
    QCOMPARE(other.deletions.size(), 1);
    QCOMPARE(other.deletions[0].id, id);
    // But an earlier version of its own put back there, though it keeps neither, is that account restored.
    QList<Account> rekeyed = list.records();
    rekeyed[0] = record(u"x5"_s, u"ONSWG4TF"_s);
    const SyncedList renamed = reconcile(reconcile(list, rekeyed, {160, u"A"_s}),
                                         {record(u"z"_s, u"ONSWG4TF"_s), list.records()[1]}, {170, u"A"_s});
    QCOMPARE(renamed.accounts[0].id, id);
    QCOMPARE(renamed.accounts[0].history.last().record, record(u"x4"_s));
    const SyncedList restored = reconcile(renamed, {record(u"x4"_s), list.records()[1]}, {180, u"B"_s});
    QCOMPARE(restored.accounts[0].id, id);
    QCOMPARE(name_of(restored.accounts[0].history.first().record), u"z"_s);
    QVERIFY(restored.deletions.isEmpty());

    // Two equal accounts are two accounts, each with an id of its own; the second going leaves the first's.
    QList<Account> twice = list.records();
    twice.append(twice.first());
    const SyncedList doubled = reconcile(list, twice, {200, u"A"_s});
    QCOMPARE(doubled.accounts.size(), 3);
    QCOMPARE(doubled.accounts[0].id, id);
    QVERIFY(doubled.accounts[2].id != id);
    const SyncedList undoubled = reconcile(doubled, list.records(), {300, u"A"_s});
    QCOMPARE(undoubled.accounts[0].id, id);
    QCOMPARE(undoubled.deletions.size(), 1);
    QCOMPARE(undoubled.deletions[0].id, doubled.accounts[2].id);
}

void TestAccountSync::an_account_added_again_is_no_longer_deleted()
{
    const SyncedList deleted = reconcile(base_list(), {base_list().records().at(1)}, {1000, u"A"_s});
    const SyncedList back = reconcile(deleted, base_list().records(), {2000, u"A"_s});
    QVERIFY(back.deletions.isEmpty());
    // On the device that still deletes it, the later add wins.
    QCOMPARE(names(merge(deleted, back).records()), (QStringList{u"x"_s, u"y"_s}));
}

void TestAccountSync::the_sync_value_reads_back_what_was_written()
{
    QList<Account> edited = base_list().records();
    edited[0] = record(u"x2"_s);
    edited.append(record(u"z"_s, u"MFRGGZDF"_s));
    const SyncedList list = merge(reconcile(base_list(), edited, {500, u"A"_s}),
                                  reconcile(base_list(), {base_list().records().at(0)}, {400, u"B"_s}));
    QCOMPARE(list.deletions.size(), 1);
    QCOMPARE(list.accounts[0].history.size(), 1);

    // Through the file's text, as the store writes and reads it.
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(sync_json(list).dump());
    const SyncedList read = read_synced(list.records(), value, {9999, {}});
    QCOMPARE(contents(read), contents(list));
    QCOMPARE(names(read.records()), names(list.records()));
}

void TestAccountSync::a_list_changed_without_the_ids_keeps_them_where_it_can()
{
    const SyncedList list = reconcile({}, {record(u"a"_s), record(u"b"_s, u"GEZDGNBV"_s), record(u"c"_s, u"MFRGGZDF"_s),
                                           record(u"d"_s, u"MZXW6YTB"_s)},
                                      {100, u"A"_s});
    const nlohmann::ordered_json value = sync_json(list);
    // A build without ids, or an editor, added e first, moved d before a, edited b into b2 and deleted c, keeping
    // "sync" as it was.
    const QList<Account> records = {record(u"e"_s, u"ONSWG4TF"_s), record(u"d"_s, u"MZXW6YTB"_s), record(u"a"_s),
                                    record(u"b2"_s, u"GEZDGNBV"_s)};
    const Stamp file_time{5000, {}};
    const SyncedList read = read_synced(records, value, file_time);

    QCOMPARE(names(read.records()), (QStringList{u"e"_s, u"d"_s, u"a"_s, u"b2"_s}));
    QCOMPARE(read.accounts[0].changed, file_time);
    QVERIFY(read.accounts[0].id != list.accounts[2].id);
    QCOMPARE(read.accounts[1].id, list.accounts[3].id);
    QCOMPARE(read.accounts[1].changed, list.accounts[3].changed);
    QCOMPARE(read.accounts[2].id, list.accounts[0].id);
    QCOMPARE(read.accounts[3].id, list.accounts[1].id);
    QCOMPARE(read.accounts[3].changed, file_time);
    QCOMPARE(read.deletions.size(), 1);
    QCOMPARE(read.deletions[0].id, list.accounts[2].id);
    QCOMPARE(read.deletions[0].deleted, file_time);

    // A file whose time is before the newest change its value holds (a clock behind, a time kept by a copy):
    // what changed without the ids changed after that change.
    const SyncedList late = read_synced(records, value, {50, {}});
    QCOMPARE(late.accounts[3].changed, (Stamp{101, {}}));
}

void TestAccountSync::conflict_copies_are_told_from_other_files_data()
{
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<bool>("copy");
    QTest::newRow("Syncthing's") << u"accounts.sync-conflict-20261231-120000-ABCDEF7.json"_s << true;
    QTest::newRow("Nextcloud's") << u"accounts (conflicted copy 2026-12-31 120000).json"_s << true;
    QTest::newRow("Dropbox's") << u"accounts (Ana's conflicted copy 2026-12-31).json"_s << true;
    QTest::newRow("the store itself") << u"accounts.json"_s << false;
    QTest::newRow("Syncthing's temporary") << u".syncthing.accounts.json.tmp"_s << false;
    QTest::newRow("Syncthing's conflict of another file") << u"settings.sync-conflict-20261231-120000-ABC.json"_s
                                                          << false;
    QTest::newRow("a conflict copy of another kind of file") << u"accounts.sync-conflict-20261231-1-A.txt"_s << false;
    QTest::newRow("a backup beside it") << u"accounts (backup).json"_s << false;
    QTest::newRow("an interrupted write's temporary") << u"accounts.json.tmp"_s << false;
}

void TestAccountSync::conflict_copies_are_told_from_other_files()
{
    QFETCH(QString, file_name);
    QFETCH(bool, copy);
    QCOMPARE(is_conflict_copy(file_name, u"accounts.json"_s), copy);
}

void TestAccountSync::a_file_without_ids_gives_the_same_ids_on_every_device()
{
    const QList<Account> records = {record(u"a"_s), record(u"b"_s, u"GEZDGNBV"_s), record(u"a"_s)};
    const SyncedList on_a = read_synced(records, nullptr, {100, {}});
    const SyncedList on_b = read_synced(records, nullptr, {200, {}});
    QCOMPARE(on_a.accounts.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        QCOMPARE(on_a.accounts[i].id, on_b.accounts[i].id);
    }
    QVERIFY(on_a.accounts[0].id != on_a.accounts[2].id);
    // So their first merge knows them for the same accounts.
    QCOMPARE(merge(on_a, on_b).accounts.size(), 3);
    // Key order is no difference.
    QCOMPARE(record_digest(Account(nlohmann::ordered_json{{"secret", "JBSWY3DPEHPK3PXP"}, {"name", "a"},
                                                          {"period", 30}, {"digits", 6}, {"issuer", ""}})),
             record_digest(record(u"a"_s)));
}

void TestAccountSync::a_damaged_sync_value_is_read_around_data()
{
    QTest::addColumn<QByteArray>("sync");
    QTest::addColumn<int>("deletions");
    const QByteArray good_entry = R"({"id":"k","digest":"00","changed":1,"device":"A"})";
    QTest::newRow("no object") << QByteArray("[1,2]") << 0;
    QTest::newRow("accounts no list") << QByteArray(R"({"accounts":{"id":"k"}})") << 0;
    QTest::newRow("entries of the wrong kinds")
        << QByteArray(R"({"accounts":[1,"k",null,{"id":7,"digest":"00","changed":1},{"id":"k","changed":"1"},)"
                      R"({"id":"","digest":"00","changed":1}]})")
        << 0;
    QTest::newRow("an id too long")
        << (R"({"accounts":[{"id":")" + QByteArray(200, 'k') + R"(","digest":"00","changed":1}]})") << 0;
    QTest::newRow("an id twice") << (R"({"accounts":[)" + good_entry + ',' + good_entry + "]}") << 0;
    QTest::newRow("a history of the wrong kinds")
        << QByteArray(R"({"accounts":[{"id":"k","digest":"00","changed":1,"history":[1,{"changed":1},)"
                      R"({"changed":1,"record":"x"},{"record":{}}]}]})")
        << 0;
    QTest::newRow("markers of the wrong kinds")
        << QByteArray(R"({"deleted":[1,{"id":"m"},{"id":"m","deleted":"1"},{"id":"n","deleted":2},)"
                      R"({"id":"n","deleted":3}]})")
        << 1;
}

void TestAccountSync::a_damaged_sync_value_is_read_around()
{
    QFETCH(QByteArray, sync);
    QFETCH(int, deletions);
    const QList<Account> records = {record(u"a"_s), record(u"b"_s, u"GEZDGNBV"_s)};
    const SyncedList read = read_synced(records, nlohmann::ordered_json::parse(sync.toStdString()), {100, {}});
    // The records are all there, each with an id of its own, whatever the value holds.
    QCOMPARE(names(read.records()), (QStringList{u"a"_s, u"b"_s}));
    QVERIFY(!read.accounts[0].id.isEmpty());
    QVERIFY(read.accounts[0].id != read.accounts[1].id);
    for (const SyncedAccount &account : read.accounts) {
        QVERIFY(account.history.isEmpty());
    }
    QCOMPARE(read.deletions.size(), deletions);
}

QTEST_APPLESS_MAIN(TestAccountSync)
#include "tst_account_sync.moc"
