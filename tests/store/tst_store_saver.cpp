// StoreSaver on its own: the order of the saves, coalescing while a write is held back, the flush at exit,
// failures reported with the system's reason, the adopted store, and wait_until_idle. The outcomes are received as
// the window receives them, from the reported signal.
#include "store/account.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "support/careful_writer.h"
#include "support/file_test.h"
#include "support/full_filesystem.h"
#include "support/saves.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(AccountChange)

namespace {

const QString STORE_FILE = u"accounts.json"_s;

// count accounts; lists of different sizes tell the saves apart.
QList<Account> make_list(int count)
{
    QList<Account> accounts;
    for (int i = 0; i < count; ++i) {
        Json record = Json::object();
        record["name"] = "user" + std::to_string(i) + "@example.com";
        record["secret"] = "JBSWY3DPEHPK3PXP";
        record["issuer"] = "Example";
        accounts.append(Account(std::move(record)));
    }
    return accounts;
}

// Accounts with these names.
QList<Account> named(const QStringList &names)
{
    QList<Account> accounts;
    for (const QString &name : names) {
        Json record = Json::object();
        record["name"] = name.toStdString();
        record["secret"] = "JBSWY3DPEHPK3PXP";
        accounts.append(Account(std::move(record)));
    }
    return accounts;
}

// The names in a stored list, in order.
QStringList names_in(const Json &list)
{
    QStringList names;
    for (const Json &record : list) {
        names << QString::fromStdString(record.value("name", std::string()));
    }
    return names;
}

// The change that grows make_list(from) into make_list(to), as the window appends accounts.
AccountChange grow(int from, int to) { return AccountChange::append(make_list(to).mid(from)); }

Json as_json(const QList<Account> &accounts)
{
    Json list = Json::array();
    for (const Account &account : accounts) {
        list.push_back(account.json());
    }
    return list;
}

// The whole file as JSON; null when it is missing or is no JSON.
Json file_json(const QString &path)
{
    const QByteArray bytes = file_test::read_file(path);
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// The list the file holds; null when it holds none.
Json stored_list(const QString &path)
{
    const Json contents = file_json(path);
    return contents.is_object() && contents.contains("accounts") ? contents["accounts"].value("list", Json()) : Json();
}

QList<int> counts_of(const QList<StoreSaver::Result> &results)
{
    QList<int> counts;
    for (const StoreSaver::Result &result : results) {
        counts << result.count;
    }
    return counts;
}

// Holds the saver's first write back until opened, and counts every write, so a test knows which saves wait.
class WriteGate
{
public:
    void install(StoreSaver &saver)
    {
        saver.set_before_write([this] {
            if (m_writes.fetch_add(1) == 0) {
                m_entered.release();
                m_opened.acquire();
            }
        });
    }
    // True once the first write has reached the gate; the timeout only keeps a broken saver from hanging.
    bool wait_for_first_write() { return m_entered.tryAcquire(1, 30000); }
    void open() { m_opened.release(); }
    int writes() const { return m_writes.load(); }

private:
    QSemaphore m_entered;
    QSemaphore m_opened;
    std::atomic<int> m_writes{0};
};

bool run(const QString &program, const QStringList &arguments) { return QProcess::execute(program, arguments) == 0; }

} // namespace

class tst_StoreSaver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void save_in_order_data();
    void save_in_order();
    void save_coalesces_while_writing_data();
    void save_coalesces_while_writing();
    void destroy_flushes_pending_save_data();
    void destroy_flushes_pending_save();
    void save_failure_reported_data();
    void save_failure_reported();
    void save_after_broken_link_removed();
    void adopt_data();
    void adopt();
    void wait_until_idle_data();
    void wait_until_idle();
    void change_made_on_outside_version_data();
    void change_made_on_outside_version();
    void check_reports_outside_version();
    void burst_beside_outside_writer();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_StoreSaver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_StoreSaver::save_in_order_data()
{
    QTest::addColumn<bool>("waited"); // each save's outcome waited for before the next save

    QTest::newRow("one at a time: every save written") << true;
    QTest::newRow("asked at once: the newest written last") << false;
}

void tst_StoreSaver::save_in_order()
{
    QFETCH(bool, waited);

    const QString path = m_dir->filePath(STORE_FILE);
    StoreSaver saver;
    saves::SaverReports reports(saver);
    QList<StoreSaver::Result> results;
    quint64 last = 0;
    for (int count = 1; count <= 5; ++count) {
        last = saver.save(path, grow(count - 1, count));
        if (waited) {
            results += reports.wait_for(last);
        }
    }
    if (!waited) {
        results = reports.wait_for(last);
    }

    for (const StoreSaver::Result &result : results) {
        QVERIFY2(result.saved, qPrintable(result.error));
    }
    const QList<int> counts = counts_of(results);
    if (waited) {
        QCOMPARE(counts, (QList<int>{1, 2, 3, 4, 5}));
    } else {
        // Some may be skipped for a newer one, but none is written after a newer one.
        QVERIFY(!counts.isEmpty());
        QCOMPARE(counts.last(), 5);
        const std::unique_ptr<char[]> shown(QTest::toString(counts)); // the caller frees what toString makes
        QVERIFY2(std::is_sorted(counts.begin(), counts.end()) &&
                     std::adjacent_find(counts.begin(), counts.end()) == counts.end(),
                 shown.get());
    }
    saver.wait_until_idle();
    QVERIFY(reports.take().isEmpty());
    QCOMPARE(stored_list(path), as_json(make_list(5)));
}

void tst_StoreSaver::save_coalesces_while_writing_data()
{
    QTest::addColumn<int>("later"); // saves asked while the first write is held back

    QTest::newRow("one later save: written after the first") << 1;
    QTest::newRow("three later saves: only the newest written") << 3;
}

void tst_StoreSaver::save_coalesces_while_writing()
{
    QFETCH(int, later);

    const QString path = m_dir->filePath(STORE_FILE);
    WriteGate gate;
    StoreSaver saver;
    const auto open_on_exit = qScopeGuard([&gate] { gate.open(); });
    gate.install(saver);
    saves::SaverReports reports(saver);

    saver.save(path, grow(0, 1));
    QVERIFY(gate.wait_for_first_write());
    quint64 last = 0;
    for (int i = 1; i <= later; ++i) {
        last = saver.save(path, grow(i, 1 + i));
    }
    gate.open();
    const QList<StoreSaver::Result> results = reports.wait_for(last);

    QCOMPARE(gate.writes(), 2);
    QCOMPARE(counts_of(results), (QList<int>{1, 1 + later}));
    QVERIFY2(results.last().saved, qPrintable(results.last().error));
    QCOMPARE(results.last().last_change, last);
    QCOMPARE(stored_list(path), as_json(make_list(1 + later)));
}

void tst_StoreSaver::destroy_flushes_pending_save_data()
{
    QTest::addColumn<bool>("held"); // the first write held back, so the last save waits behind it

    QTest::newRow("behind a write in progress") << true;
    QTest::newRow("asked just before, writer idle") << false;
}

void tst_StoreSaver::destroy_flushes_pending_save()
{
    QFETCH(bool, held);

    const QString path = m_dir->filePath(STORE_FILE);
    WriteGate gate;
    {
        auto saver = std::make_unique<StoreSaver>();
        if (held) {
            gate.install(*saver);
            saver->save(path, grow(0, 1));
            QVERIFY(gate.wait_for_first_write());
        }
        // Held: the first write still has to be made and synced once the gate opens, so the saver is destroyed
        // with this save waiting. Idle: the writer has not yet picked this save up.
        saver->save(path, held ? grow(1, 2) : grow(0, 2));
        gate.open();
        saver.reset();
    }
    QCOMPARE(gate.writes(), held ? 2 : 0);
    QCOMPARE(stored_list(path), as_json(make_list(2)));
}

void tst_StoreSaver::save_failure_reported_data()
{
    QTest::addColumn<QString>("place");  // where the store is: "under a file", "full disk", "read-only disk"
    QTest::addColumn<QString>("reason"); // what the error must say

    QTest::newRow("its folder is a file") << u"under a file"_s << u"cannot create the folder"_s;
    QTest::newRow("full disk: the system's reason") << u"full disk"_s << u"No space left on device"_s;
    QTest::newRow("read-only disk: the system's reason") << u"read-only disk"_s << u"Read-only file system"_s;
}

void tst_StoreSaver::save_failure_reported()
{
    QFETCH(QString, place);
    QFETCH(QString, reason);

    std::unique_ptr<FullFilesystem> disk;
    QString path;
    if (place == u"under a file"_s) {
        QVERIFY(file_test::write_file(m_dir->filePath(u"config"_s), "not a folder"));
        path = m_dir->filePath(u"config/"_s + STORE_FILE);
    } else {
        disk = std::make_unique<FullFilesystem>(512);
        if (!disk->valid()) {
            QSKIP(qPrintable(disk->reason()));
        }
        path = disk->file_path(STORE_FILE);
        QVERIFY(file_test::write_accounts(path, as_json(make_list(1))));
    }
    const QByteArray before = file_test::read_file(path);
    if (place == u"full disk"_s) {
        QVERIFY(disk->fill());
    } else if (place == u"read-only disk"_s) {
        QVERIFY(run(u"mount"_s, {u"-o"_s, u"remount,ro"_s, disk->path()}));
    }

    StoreSaver saver;
    saves::SaverReports reports(saver);
    const quint64 change = saver.save(path, grow(place == u"under a file"_s ? 0 : 1, 3));
    QList<StoreSaver::Result> results = reports.wait_for(change);

    QCOMPARE(results.size(), 1);
    QVERIFY(!results.first().saved);
    QCOMPARE(results.first().count, 3);
    QVERIFY2(results.first().error.contains(reason), qPrintable(results.first().error));
    QCOMPARE(file_test::read_file(path), before);

    // Once the cause is gone the same saver writes the change that failed at its next look.
    if (place == u"under a file"_s) {
        QVERIFY(QFile::remove(m_dir->filePath(u"config"_s)));
    } else if (place == u"full disk"_s) {
        disk->drain();
    } else {
        QVERIFY(run(u"mount"_s, {u"-o"_s, u"remount,rw"_s, disk->path()}));
    }
    saver.check(path);
    results = reports.wait_for_count(1);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().saved, qPrintable(results.first().error));
    QCOMPARE(results.first().last_change, change); // the kept change, written now
    QCOMPARE(stored_list(path), as_json(make_list(3)));
}

void tst_StoreSaver::save_after_broken_link_removed()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links need POSIX here");
#else
    // A store linked into a synced folder that is gone: it cannot be read, so it is not written.
    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(QFile::link(m_dir->filePath(u"gone/accounts.json"_s), path));
    StoreSaver saver;
    saves::SaverReports reports(saver);
    QList<StoreSaver::Result> results = reports.wait_for(saver.save(path, grow(0, 1)));
    QCOMPARE(results.size(), 1);
    QVERIFY(!results.first().saved);
    QVERIFY2(results.first().error.contains(u"could not be read"_s), qPrintable(results.first().error));

    // The person removes the broken link: nothing is left to keep, so the next save writes a new file.
    QVERIFY(QFile::remove(path));
    results = reports.wait_for(saver.save(path, grow(1, 2)));
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().saved, qPrintable(results.first().error));
    QCOMPARE(stored_list(path), as_json(make_list(2)));
#endif
}

void tst_StoreSaver::adopt_data()
{
    QTest::addColumn<bool>("adopted");

    QTest::newRow("adopted: never read by the saver") << true;
    QTest::newRow("not adopted: read once, at the first save") << false;
}

void tst_StoreSaver::adopt()
{
    QFETCH(bool, adopted);

    // A temporary of an interrupted save by an older build: opening the store removes it, writing does not.
    const QString path = m_dir->filePath(STORE_FILE);
    const QString leftover = m_dir->filePath(STORE_FILE + u".GFfzmh"_s);
    QVERIFY(file_test::write_file(path, R"({"settings": {"theme": "dark"}, "extra": 1, "accounts": {"list": []}})"));
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    // The store now differs from the file while the file is unchanged: a saver that read the file would write 1.
    QCOMPARE(store->take("extra"), Json(1));

    StoreSaver saver;
    saves::SaverReports reports(saver);
    if (adopted) {
        saver.adopt(std::move(*store), {});
    }
    for (int count = 1; count <= 2; ++count) {
        QVERIFY(file_test::write_file(leftover, "{"));
        const QList<StoreSaver::Result> results = reports.wait_for(saver.save(path, grow(count - 1, count)));
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.first().saved, qPrintable(results.first().error));
        // Only a first save without an adopted store reads the file; the store read is kept after that.
        QCOMPARE(QFileInfo::exists(leftover), adopted || count > 1);
    }

    const Json contents = file_json(path);
    QCOMPARE(contents["extra"], adopted ? Json() : Json(1));
    QCOMPARE(contents["settings"]["theme"], Json("dark"));
    QCOMPARE(contents["accounts"]["list"], as_json(make_list(2)));
}

void tst_StoreSaver::wait_until_idle_data()
{
    QTest::addColumn<int>("later"); // saves asked while the first write is held back

    QTest::newRow("a write in progress") << 0;
    QTest::newRow("and a save waiting behind it") << 1;
}

void tst_StoreSaver::wait_until_idle()
{
    QFETCH(int, later);

    // Large enough that writing takes a while after the gate opens.
    const int first = 10'000;
    const QString path = m_dir->filePath(STORE_FILE);
    WriteGate gate;
    StoreSaver saver;
    saves::SaverReports reports(saver);
    const auto open_on_exit = qScopeGuard([&gate] { gate.open(); });
    gate.install(saver);

    saver.save(path, grow(0, first));
    QVERIFY(gate.wait_for_first_write());
    if (later) {
        saver.save(path, grow(first, first + 1));
    }
    gate.open();
    saver.wait_until_idle();

    // Read at once, without waiting further: the newest list is in place and nothing is left in flight.
    QCOMPARE(stored_list(path), as_json(make_list(first + later)));
    QCOMPARE(file_test::entries(m_dir->path()), QStringList{STORE_FILE});
    QCOMPARE(counts_of(reports.take()), later ? (QList<int>{first, first + 1}) : QList<int>{first});
}

void tst_StoreSaver::change_made_on_outside_version_data()
{
    QTest::addColumn<AccountChange>("change"); // made by the window on [a, b, c]
    QTest::addColumn<QStringList>("outside");  // the names another program leaves in the file
    QTest::addColumn<bool>("in_place");        // that program writes the file in place instead of renaming
    QTest::addColumn<QStringList>("expected"); // the names the file holds after the save

    const QList<Account> abc = named({u"a"_s, u"b"_s, u"c"_s});
    const QStringList outside{u"x"_s, u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("add after an outside add") << AccountChange::append(named({u"new"_s})) << outside << false
                                              << QStringList{u"x"_s, u"a"_s, u"b"_s, u"c"_s, u"new"_s};
    QTest::newRow("delete after an outside add: its account, not its row")
        << AccountChange::remove(1, abc.at(1)) << outside << false << QStringList{u"x"_s, u"a"_s, u"c"_s};
    QTest::newRow("edit after an outside add, written in place")
        << AccountChange::replace(2, abc.at(2), named({u"c2"_s}).first()) << outside << true
        << QStringList{u"x"_s, u"a"_s, u"b"_s, u"c2"_s};
    QTest::newRow("undone delete, at its row") << AccountChange::insert(1, named({u"old"_s}).first()) << outside
                                               << false << QStringList{u"x"_s, u"old"_s, u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("edit of an account deleted outside: the edit is kept")
        << AccountChange::replace(1, abc.at(1), named({u"b2"_s}).first()) << QStringList{u"a"_s, u"c"_s} << false
        << QStringList{u"a"_s, u"c"_s, u"b2"_s};
    QTest::newRow("delete of an account deleted outside: nothing more goes")
        << AccountChange::remove(0, abc.at(0)) << QStringList{u"b"_s, u"c"_s} << false << QStringList{u"b"_s, u"c"_s};
}

void tst_StoreSaver::change_made_on_outside_version()
{
    QFETCH(AccountChange, change);
    QFETCH(QStringList, outside);
    QFETCH(bool, in_place);
    QFETCH(QStringList, expected);

    const QString path = m_dir->filePath(STORE_FILE);
    const QList<Account> abc = named({u"a"_s, u"b"_s, u"c"_s});
    QVERIFY(file_test::write_accounts(path, as_json(abc)));
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    StoreSaver saver;
    saver.adopt(std::move(*store), take_accounts(*store).accounts);

    // The other program's version lands after the window asked for its change, before the write.
    QByteArray outside_file;
    {
        Json contents = Json::object();
        contents["settings"] = "theirs";
        contents["accounts"]["list"] = as_json(named(outside));
        outside_file = QByteArray::fromStdString(contents.dump());
    }
    saver.set_before_write([&] {
        QVERIFY(in_place ? file_test::write_file(path, outside_file)
                         : file_test::replace_by_rename(path, outside_file));
    });
    saves::SaverReports reports(saver);
    const QList<StoreSaver::Result> results = reports.wait_for(saver.save(path, change));
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().saved, qPrintable(results.first().error));
    QCOMPARE(names_in(stored_list(path)), expected);
    QCOMPARE(file_json(path)["settings"], Json("theirs"));
    // The window is told what the file holds now.
    QVERIFY(results.first().read_from_file.has_value());
    QCOMPARE(as_json(*results.first().read_from_file), stored_list(path));
}

void tst_StoreSaver::check_reports_outside_version()
{
    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(file_test::write_accounts(path, as_json(named({u"a"_s}))));
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    StoreSaver saver;
    saves::SaverReports reports(saver);
    saver.adopt(std::move(*store), take_accounts(*store).accounts);

    // Unchanged: nothing to tell (the flush is the only way to know that nothing is on its way).
    saver.check(path);
    saver.wait_until_idle();
    QVERIFY(reports.take().isEmpty());

    QVERIFY(file_test::replace_by_rename(path, R"({"accounts": {"list": [{"name": "a"}, {"name": "b"}]}})"));
    saver.check(path);
    QList<StoreSaver::Result> results = reports.wait_for_count(1);
    QCOMPARE(results.size(), 1);
    QVERIFY(results.first().error.isEmpty());
    QVERIFY(results.first().read_from_file.has_value());
    QCOMPARE(results.first().read_from_file->size(), 2);

    // Made unreadable: told once, however often it is looked at, and never written.
    const QByteArray broken = R"({"accounts": {"list": [{"name": "a"})";
    QVERIFY(file_test::replace_by_rename(path, broken));
    for (int look = 0; look < 3; ++look) {
        saver.check(path);
    }
    saver.wait_until_idle();
    saver.check(path);
    saver.wait_until_idle();
    results = reports.take();
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().error.startsWith(u"accounts.json could not be read and is kept untouched:"_s),
             qPrintable(results.first().error));
    const quint64 change = saver.save(path, AccountChange::append(named({u"c"_s})));
    results = reports.wait_for(change);
    QCOMPARE(results.size(), 1);
    QVERIFY(!results.first().saved);
    QCOMPARE(file_test::read_file(path), broken);

    // Mended: the change that waited is made on what it holds.
    QVERIFY(file_test::replace_by_rename(path, R"({"accounts": {"list": [{"name": "m"}]}})"));
    saver.check(path);
    results = reports.wait_for(change);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().saved, qPrintable(results.first().error));
    QCOMPARE(names_in(stored_list(path)), (QStringList{u"m"_s, u"c"_s}));
}

void tst_StoreSaver::burst_beside_outside_writer()
{
    // Another program adds accounts as fast as it can while the window adds its own and deletes some of those the
    // file began with. Both write only over a version they have read (the other program as carefully as this
    // saver), so every account of both must be in the file at the end and none of the deleted ones.
    constexpr int WINDOW_CHANGES = 300;
    constexpr int OUTSIDE_CHANGES = 300;
    constexpr int FIRST = 50;
    const QString path = m_dir->filePath(STORE_FILE);
    QStringList first_names;
    for (int i = 0; i < FIRST; ++i) {
        first_names << u"first-%1"_s.arg(i);
    }
    const QList<Account> first = named(first_names);
    QVERIFY(file_test::write_accounts(path, as_json(first)));
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    StoreSaver saver;
    saves::SaverReports reports(saver);
    saver.adopt(std::move(*store), take_accounts(*store).accounts);

    std::atomic<int> outside_rounds{0};
    std::atomic<bool> outside_failed{false};
    std::unique_ptr<QThread> outside(QThread::create([&] {
        int attempts = 0;
        for (int i = 0; i < OUTSIDE_CHANGES && !outside_failed; ++i) {
            outside_failed = !careful_writer::append(path, named({u"outside-%1"_s.arg(i)}).first(), &attempts);
        }
        outside_rounds = attempts;
    }));
    outside->start();
    int outside_versions_read = 0;
    int left_for_later = 0; // writes that gave way to a file changing faster than it could be written
    const auto tally = [&](const QList<StoreSaver::Result> &results) {
        for (const StoreSaver::Result &result : results) {
            outside_versions_read += result.read_from_file ? 1 : 0;
            if (!result.error.isEmpty()) {
                QVERIFY2(result.error.contains(u"another program keeps changing it"_s), qPrintable(result.error));
                ++left_for_later;
            }
        }
    };
    QStringList expected = first_names;
    quint64 last = 0;
    for (int i = 0; i < WINDOW_CHANGES; ++i) {
        if (i % 6 == 5) {
            const int gone = i / 6;
            last = saver.save(path, AccountChange::remove(gone, first.at(gone)));
            expected.removeOne(first_names.at(gone));
        } else {
            last = saver.save(path, AccountChange::append(named({u"window-%1"_s.arg(i)})));
            expected << u"window-%1"_s.arg(i);
        }
        if (i % 10 == 0) {
            tally(reports.wait_for(last));
        }
    }
    tally(reports.wait_for(last));
    QVERIFY(outside->wait(60000));
    QVERIFY(!outside_failed);
    // What gave way is written at the next look, as the watcher asks for one once the other program is quiet.
    saver.check(path);
    saver.wait_until_idle();
    tally(reports.take());
    for (int i = 0; i < OUTSIDE_CHANGES; ++i) {
        expected << u"outside-%1"_s.arg(i);
    }

    QStringList stored = names_in(stored_list(path));
    QCOMPARE(stored.size(), expected.size());
    stored.sort();
    expected.sort();
    QCOMPARE(stored, expected);
    qInfo("%d outside replacements (in %d attempts) beside %d window changes; the window's writes were made again "
          "on %d outside versions and gave way %d times",
          OUTSIDE_CHANGES, outside_rounds.load(), WINDOW_CHANGES, outside_versions_read, left_for_later);
}

QTEST_GUILESS_MAIN(tst_StoreSaver)
#include "tst_store_saver.moc"
