// The store in a folder a file-sync engine shares with another device, without the engine: the other device's copy
// arrives renamed over the store, or set aside beside it as a conflict copy, after this device changed the store
// too. Nothing either device did is lost, the merge is written once, and the conflict copy goes.
#include "store/account_sync.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "store/sync_device.h"
#include "support/file_test.h"
#include "support/saves.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

const QString STORE_FILE = u"accounts.json"_s;
const QString CONFLICT_COPY = u"accounts.sync-conflict-20261231-120000-BBBBBBB.json"_s;
const QString ENGINE_TEMPORARY = u".syncthing.accounts.json.tmp"_s;

Account named(const QString &name, const char *secret = "JBSWY3DPEHPK3PXP")
{
    return Account(Json{{"name", name.toStdString()}, {"secret", secret}, {"issuer", "Example"}});
}

QStringList sorted_names(const Json &list)
{
    QStringList names;
    for (const Json &record : list) {
        names << QString::fromStdString(record.value("name", std::string()));
    }
    names.sort();
    return names;
}

JsonStore::Key new_key()
{
    store_encryption::SecureBytes recovery;
    return store_encryption::StoreKey::create(store_encryption::SecureBytes::from(u"correct horse"_s),
                                              store_encryption::LEAST_COST, &recovery);
}

// The store file at path as data, opened with key.
Json data_of(const QString &path, const JsonStore::Key &key)
{
    std::optional<JsonStore> store = JsonStore::open(path, nullptr, key);
    if (!store) {
        return nullptr;
    }
    return Json{{"accounts", store->get("accounts")}, {"sync", store->get("sync")}};
}

// What the other device writes: the store as it was at base, with its own changes, stamped at time.
QByteArray other_device_copy(const Json &base, const JsonStore::Key &key, qint64 time)
{
    QList<Account> records;
    for (const Json &record : base["accounts"]["list"]) {
        records.append(Account(record));
    }
    const account_sync::SyncedList known = account_sync::read_synced(records, base["sync"], {0, {}});
    QList<Account> changed = known.records();
    changed[1] = named(u"b-B"_s, "GEZDGNBV");         // b edited
    changed.removeAt(2);                              // c deleted
    changed.append(named(u"e"_s, "MFRGGZDFMZTWQ2LK")); // e added
    const account_sync::SyncedList theirs = account_sync::reconcile(known, changed, {time, u"B"_s});
    Json list = Json::array();
    for (const Account &account : changed) {
        list.push_back(account.json());
    }
    return store_file_bytes(Json{{"accounts", {{"list", list}}}, {"sync", account_sync::sync_json(theirs)}}, key);
}

// The store file data holds, as the other device writes it: its records, and the "sync" value of list.
QByteArray copy_of(const account_sync::SyncedList &list)
{
    Json records = Json::array();
    for (const Account &account : list.records()) {
        records.push_back(account.json());
    }
    return store_file_bytes(Json{{"accounts", {{"list", records}}}, {"sync", account_sync::sync_json(list)}}, {});
}

// The synced list in the store file data holds.
account_sync::SyncedList synced_of(const Json &data)
{
    QList<Account> records;
    for (const Json &record : data["accounts"]["list"]) {
        records.append(Account(record));
    }
    return account_sync::read_synced(records, data["sync"], {0, {}});
}

// This device, A: a saver on a new, empty store at path (sealed under key when there is one), its changes stamped
// by the test's clock, its outcomes received as the window receives them.
struct Device
{
    StoreSaver saver;
    std::atomic<qint64> clock{1'000'000};
    saves::SaverReports reports{saver};

    bool start(const QString &path, const JsonStore::Key &key)
    {
        if (!file_test::write_file(path, store_file_bytes(Json{{"accounts", {{"list", Json::array()}}}}, key))) {
            return false;
        }
        std::optional<JsonStore> store = JsonStore::open(path, nullptr, key);
        if (!store) {
            return false;
        }
        saver.set_device([] { return u"A"_s; });
        saver.set_clock([this] { return clock.load(); });
        saver.adopt(std::move(*store), {});
        return true;
    }
    // Appends accounts and waits until they are written.
    bool add(const QString &path, const QList<Account> &accounts)
    {
        const QList<StoreSaver::Result> results = reports.wait_for(saver.save(path, AccountChange::append(accounts)));
        return !results.isEmpty() && results.last().saved;
    }
};

} // namespace

class tst_StoreSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_dir.emplace(); }
    void another_devices_copy_is_merged_data();
    void another_devices_copy_is_merged();
    void a_conflict_copy_under_another_key_is_left_alone();
    void a_copy_that_differs_only_in_order_is_not_written_back();
    void the_device_id_is_made_once_and_kept();

private:
    std::optional<QTemporaryDir> m_dir;
};

void tst_StoreSync::another_devices_copy_is_merged_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("conflict_copy"); // set aside beside the store, rather than renamed over it
    QTest::newRow("plain, renamed over the store") << false << false;
    QTest::newRow("plain, a conflict copy beside it") << false << true;
    QTest::newRow("encrypted, renamed over the store") << true << false;
    QTest::newRow("encrypted, a conflict copy beside it") << true << true;
}

void tst_StoreSync::another_devices_copy_is_merged()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, conflict_copy);
    const QString path = m_dir->filePath(STORE_FILE);
    const JsonStore::Key key = encrypted ? new_key() : JsonStore::Key();
    QVERIFY(!encrypted || key);

    // This device, A, writes a, b and c; its clock is the test's.
    Device device;
    QVERIFY(device.start(path, key));
    QVERIFY(device.add(path, {named(u"a"_s), named(u"b"_s, "GEZDGNBV"), named(u"c"_s, "MZXW6YTB")}));
    StoreSaver &saver = device.saver;
    std::atomic<qint64> &clock = device.clock;
    saves::SaverReports &reports = device.reports;

    // B syncs that, then both change it apart: B edits b, deletes c and adds e; A adds d and edits a.
    const QByteArray theirs = other_device_copy(data_of(path, key), key, 2'000'000);
    clock = 3'000'000;
    saver.save(path, AccountChange::append({named(u"d"_s, "ONSWG4TF")}));
    const QList<Account> written = {named(u"a"_s), named(u"b"_s, "GEZDGNBV"), named(u"c"_s, "MZXW6YTB")};
    QVERIFY(reports.wait_for(saver.save(path, AccountChange::replace(0, written[0], named(u"a-A"_s)))).last().saved);

    // B's copy arrives, and the watcher asks the saver to look.
    QVERIFY(file_test::write_file(m_dir->filePath(ENGINE_TEMPORARY), "partial"));
    QVERIFY(conflict_copy ? file_test::write_file(m_dir->filePath(CONFLICT_COPY), theirs)
                          : file_test::replace_by_rename(path, theirs));
    clock = 4'000'000;
    saver.check(path);
    const QList<StoreSaver::Result> results = reports.wait_for_count(1);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().saved, qPrintable(results.first().error));

    const QStringList merged{u"a-A"_s, u"b-B"_s, u"d"_s, u"e"_s};
    const Json data = data_of(path, key);
    QCOMPARE(sorted_names(data["accounts"]["list"]), merged);
    QVERIFY(results.first().read_from_file.has_value());
    Json shown = Json::array();
    for (const Account &account : *results.first().read_from_file) {
        shown.push_back(account.json());
    }
    QCOMPARE(sorted_names(shown), merged);
    // With it, by row, what each account was before: a as A wrote it before A's edit, b before B's.
    QVERIFY(results.first().history.has_value());
    const StoreSaver::Result::History &history = *results.first().history;
    QCOMPARE(history.accounts, *results.first().read_from_file);
    QCOMPARE(history.device, u"A"_s);
    QMap<QString, QStringList> earlier;
    for (qsizetype row = 0; row < history.accounts.size(); ++row) {
        for (const account_sync::Version &version : history.versions.value(row)) {
            earlier[history.accounts[row].name().value_or(QString())]
                << version.record.name().value_or(QString()) + u'@' + QString::number(version.changed.time_ms) +
                       u'@' + version.changed.device;
        }
    }
    const QMap<QString, QStringList> expected{{u"a-A"_s, {u"a@1000000@A"_s}}, {u"b-B"_s, {u"b@1000000@A"_s}}};
    QCOMPARE(earlier, expected);
    // c's deletion is marked in the file, for a third device that still has it.
    QCOMPARE(data["sync"]["deleted"].size(), std::size_t(1));
    // The conflict copy's content is in the store: it goes; the engine's temporary is not ours to touch.
    QVERIFY(!QFile::exists(m_dir->filePath(CONFLICT_COPY)));
    QVERIFY(QFile::exists(m_dir->filePath(ENGINE_TEMPORARY)));
    QCOMPARE(QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Written once: another look finds nothing to do.
    const QByteArray bytes = file_test::read_file(path);
    saver.check(path);
    saver.wait_until_idle();
    QVERIFY(reports.take().isEmpty());
    QCOMPARE(file_test::read_file(path), bytes);
}

void tst_StoreSync::a_conflict_copy_under_another_key_is_left_alone()
{
    const QString path = m_dir->filePath(STORE_FILE);
    const JsonStore::Key key = new_key();
    Device device;
    QVERIFY(device.start(path, key));
    QVERIFY(device.add(path, {named(u"a"_s), named(u"b"_s, "GEZDGNBV"), named(u"c"_s, "MZXW6YTB")}));
    StoreSaver &saver = device.saver;
    saves::SaverReports &reports = device.reports;

    // Made under another password: it cannot be read with this store's key.
    const QByteArray copy = other_device_copy(data_of(path, key), new_key(), 2'000'000);
    QVERIFY(file_test::write_file(m_dir->filePath(CONFLICT_COPY), copy));
    const QByteArray before = file_test::read_file(path);
    saver.check(path);
    saver.wait_until_idle();
    saver.check(path);
    saver.wait_until_idle();
    QVERIFY(reports.take().isEmpty());
    QCOMPARE(file_test::read_file(path), before);
    QCOMPARE(file_test::read_file(m_dir->filePath(CONFLICT_COPY)), copy);
}

// Two devices that merged each other's adds at the same time hold the same accounts in two orders (each puts the
// other's add after the account it followed). Were a copy that differs only in order written back, the other device
// would write its order back in turn, and the two would trade writes for ever.
void tst_StoreSync::a_copy_that_differs_only_in_order_is_not_written_back()
{
    const QString path = m_dir->filePath(STORE_FILE);
    Device device;
    QVERIFY(device.start(path, {}));
    QVERIFY(device.add(path, {named(u"a"_s), named(u"b"_s, "GEZDGNBV")}));
    StoreSaver &saver = device.saver;
    std::atomic<qint64> &clock = device.clock;
    saves::SaverReports &reports = device.reports;

    // Apart, B adds h and A adds g; B's copy arrives, and A writes a, b, h, g.
    const account_sync::SyncedList base = synced_of(data_of(path, {}));
    const account_sync::SyncedList b_alone =
        account_sync::reconcile(base, base.records() + QList<Account>{named(u"h"_s, "MFRGGZDF")}, {2'000'000, u"B"_s});
    clock = 3'000'000;
    QVERIFY(reports.wait_for(saver.save(path, AccountChange::append({named(u"g"_s, "ONSWG4TF")}))).last().saved);
    const account_sync::SyncedList a_alone = synced_of(data_of(path, {}));
    QVERIFY(file_test::replace_by_rename(path, copy_of(b_alone)));
    clock = 4'000'000;
    saver.check(path);
    QVERIFY(reports.wait_for_count(1).value(0).saved);
    QCOMPARE(file_test::stored_names(path), (QStringList{u"a"_s, u"b"_s, u"h"_s, u"g"_s}));

    // Meanwhile B merged A's copy the same way: a, b, g, h. That copy arrives: it holds all A has.
    const account_sync::SyncedList b_merged = account_sync::merge(b_alone, a_alone);
    QCOMPARE(sorted_names(data_of(path, {})["accounts"]["list"]), (QStringList{u"a"_s, u"b"_s, u"g"_s, u"h"_s}));
    const QByteArray theirs = copy_of(b_merged);
    QVERIFY(file_test::replace_by_rename(path, theirs));
    clock = 5'000'000;
    saver.check(path);
    const QList<StoreSaver::Result> results = reports.wait_for_count(1);
    QCOMPARE(results.size(), 1);
    QVERIFY(!results.first().saved);
    QCOMPARE(file_test::read_file(path), theirs);
    // The window shows the file's order, which the next change keeps.
    QVERIFY(results.first().read_from_file.has_value());
    QStringList shown;
    for (const Account &account : *results.first().read_from_file) {
        shown << QString::fromStdString(account.json().value("name", std::string()));
    }
    QCOMPARE(shown, (QStringList{u"a"_s, u"b"_s, u"g"_s, u"h"_s}));
}

void tst_StoreSync::the_device_id_is_made_once_and_kept()
{
    const QString settings = m_dir->filePath(u"settings.ini"_s);
    const QString id = sync_device::device_id(settings);
    QCOMPARE(id.size(), 16);
    QCOMPARE(sync_device::device_id(settings), id);
    QVERIFY(file_test::read_file(settings).contains(id.toLatin1()));
    // Another device (another settings file) has an id of its own.
    QVERIFY(sync_device::device_id(m_dir->filePath(u"other.ini"_s)) != id);
    // A settings file that cannot be written: an id for this run, never none.
    const QString folder_in_the_way = m_dir->filePath(u"folder.ini"_s);
    QVERIFY(QDir().mkpath(folder_in_the_way));
    QCOMPARE(sync_device::device_id(folder_in_the_way).size(), 16);
}

QTEST_GUILESS_MAIN(tst_StoreSync)
#include "tst_store_sync.moc"
