// AutoBackup in a real folder: a burst of changes gives one backup, the names sort by time and only the newest
// of its own naming are kept, an encrypted store's backup opens with the password and the recovery key and holds no
// secret in the clear, a backup that does not read back as written is told and removed, and the reminder follows
// an injected clock.
#include "export_utils/auto_backup.h"
#include "store/account.h"
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "store/store_saver.h"
#include "support/file_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using store_encryption::SecureBytes;

namespace {

const char SECRET[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const QDateTime START(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);

QList<Account> named(const QStringList &names)
{
    QList<Account> accounts;
    for (const QString &name : names) {
        Json record = Json::object();
        record["name"] = name.toStdString();
        record["secret"] = SECRET;
        record["issuer"] = "Example";
        accounts.append(Account(std::move(record)));
    }
    return accounts;
}

// The names of the accounts a store's plaintext holds, in order.
QStringList names_in(const QByteArray &plaintext)
{
    const Json store = Json::parse(plaintext.toStdString(), nullptr, false);
    QStringList names;
    if (store.is_object() && store.contains("accounts") && store["accounts"].contains("list")) {
        for (const Json &account : store["accounts"]["list"]) {
            names.append(QString::fromStdString(account.value("name", std::string())));
        }
    }
    return names;
}

// The backups of AutoBackup's naming in folder, by name.
QStringList backup_names(const QString &folder)
{
    QStringList names = QDir(folder).entryList({u"Velmar-AUTO-*"_s}, QDir::Files);
    names.sort();
    return names;
}

std::shared_ptr<const store_encryption::StoreKey> make_key(const char *password, SecureBytes *recovery)
{
    return store_encryption::StoreKey::create(SecureBytes::from(QString::fromLatin1(password)),
                                              store_encryption::LEAST_COST, recovery);
}

} // namespace

class tst_AutoBackup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_now;
    std::unique_ptr<AutoBackup> m_backup;

    QString folder() const { return m_dir->filePath(u"backups"_s); }
    // A backup into folder() on the test's clock, settling in a few milliseconds.
    AutoBackup &backup()
    {
        m_backup = std::make_unique<AutoBackup>();
        m_backup->set_clock([this] { return m_now; });
        m_backup->set_settle_time(5ms);
        return *m_backup;
    }
    // One backup of accounts, waited for; false when it failed.
    bool back_up(AutoBackup &backup, const QList<Account> &accounts, JsonStore::Key key = {})
    {
        QSignalSpy checked(&backup, &AutoBackup::backup_checked);
        QSignalSpy failed(&backup, &AutoBackup::backup_failed);
        backup.changed(accounts, std::move(key));
        return QTest::qWaitFor([&] { return checked.size() + failed.size() > 0; }, 5000) && checked.size() == 1;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_now = START;
    }
    void cleanup() { m_backup.reset(); }

    // Changes coming closer together than the settle time give one backup, of the last list, a settle time after
    // the last change.
    void a_burst_of_changes_gives_one_backup()
    {
        AutoBackup &auto_backup = backup();
        auto_backup.set_settle_time(150ms);
        auto_backup.set_folder(folder());
        QSignalSpy checked(&auto_backup, &AutoBackup::backup_checked);
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 5; ++i) {
            QStringList names;
            for (int n = 0; n < i; ++n) {
                names << u"user%1"_s.arg(n);
            }
            // 50 ms apart: each comes while the one before still settles.
            QTimer::singleShot(50 * (i - 1), &auto_backup,
                               [&auto_backup, names] { auto_backup.changed(named(names), {}); });
        }
        QVERIFY(checked.wait(5000));
        QVERIFY2(clock.elapsed() >= 200 + 140, "written before the last change had settled");
        QCOMPARE(names_in(file_test::read_file(checked.at(0).at(0).toString())).size(), 5);

        // The next change is a burst of its own: had the first burst given more than one backup, they would come
        // before this one.
        m_now = START.addSecs(10);
        auto_backup.changed(named({u"later"_s}), {});
        QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 2, 5000);
        QCOMPARE(backup_names(folder()).size(), 2);
    }

    void a_backup_waits_for_the_settle_time()
    {
        AutoBackup &auto_backup = backup();
        auto_backup.set_settle_time(300ms);
        auto_backup.set_folder(folder());
        QSignalSpy checked(&auto_backup, &AutoBackup::backup_checked);
        QElapsedTimer clock;
        clock.start();
        auto_backup.changed(named({u"a"_s}), {});
        QVERIFY(checked.wait(5000));
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 285, "written before the settle time was over");
    }

    // Off (no folder), changes make nothing; a backup still settling when backups go off is dropped.
    void no_folder_no_backup()
    {
        AutoBackup &auto_backup = backup();
        auto_backup.set_settle_time(20ms);
        QSignalSpy checked(&auto_backup, &AutoBackup::backup_checked);
        auto_backup.changed(named({u"a"_s}), {});
        auto_backup.set_folder(folder());
        auto_backup.changed(named({u"b"_s}), {});
        auto_backup.set_folder(QString());
        QVERIFY(!checked.wait(200));
        QVERIFY(!QFileInfo::exists(folder()));
    }

    // Quitting while a backup settles writes it.
    void the_settling_backup_is_written_on_exit()
    {
        AutoBackup &auto_backup = backup();
        auto_backup.set_settle_time(1h);
        auto_backup.set_folder(folder());
        auto_backup.changed(named({u"last"_s}), {});
        m_backup.reset();
        const QStringList names = backup_names(folder());
        QCOMPARE(names.size(), 1);
        QCOMPARE(names_in(file_test::read_file(QDir(folder()).filePath(names.first()))), QStringList{u"last"_s});
    }

    void names_sort_by_time_and_the_newest_are_kept_data()
    {
        QTest::addColumn<QList<qint64>>("seconds"); // after START, one backup each, in this order
        QTest::addColumn<int>("keep");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("five, three kept: the newest three")
            << QList<qint64>{0, 60, 3600, 86400, 86401} << 3
            << QStringList{u"Velmar-AUTO-20240301-130000.json"_s, u"Velmar-AUTO-20240302-120000.json"_s,
                           u"Velmar-AUTO-20240302-120001.json"_s};
        QTest::newRow("two in one second: the second is numbered")
            << QList<qint64>{0, 0, 0} << 10
            << QStringList{u"Velmar-AUTO-20240301-120000-2.json"_s, u"Velmar-AUTO-20240301-120000-3.json"_s,
                           u"Velmar-AUTO-20240301-120000.json"_s};
        QTest::newRow("in one second, two kept: the numbered ones are the newer")
            << QList<qint64>{0, 0, 0} << 2
            << QStringList{u"Velmar-AUTO-20240301-120000-2.json"_s, u"Velmar-AUTO-20240301-120000-3.json"_s};
        QTest::newRow("four in one second, two kept: a number removed is not given again")
            << QList<qint64>{0, 0, 0, 0} << 2
            << QStringList{u"Velmar-AUTO-20240301-120000-3.json"_s, u"Velmar-AUTO-20240301-120000-4.json"_s};
        QTest::newRow("one kept") << QList<qint64>{0, 1, 2} << 1 << QStringList{u"Velmar-AUTO-20240301-120002.json"_s};
        QTest::newRow("a clock put back: the newest made stays with the newest named")
            << QList<qint64>{100, 200, 50} << 2
            << QStringList{u"Velmar-AUTO-20240301-120050.json"_s, u"Velmar-AUTO-20240301-120320.json"_s};
    }
    void names_sort_by_time_and_the_newest_are_kept()
    {
        QFETCH(QList<qint64>, seconds);
        QFETCH(int, keep);
        QFETCH(QStringList, expected);
        // What is not a backup of this naming stays, whatever it is called.
        QVERIFY(QDir().mkpath(folder() + u"/Velmar-AUTO-20000101-000000.json"_s));
        const QStringList others{u"Velmar-BAK-2020-01-01-00-00-00.json"_s, u"Velmar-AUTO-notes.json"_s,
                                 u"Velmar-AUTO-20000101-000000.json.txt"_s, u"accounts.json"_s};
        for (const QString &other : others) {
            QVERIFY(file_test::write_file(QDir(folder()).filePath(other), "kept"));
        }
        AutoBackup &auto_backup = backup();
        auto_backup.set_keep(keep);
        auto_backup.set_folder(folder());
        for (const qint64 second : seconds) {
            m_now = START.addSecs(second);
            QVERIFY(back_up(auto_backup, named({u"at %1"_s.arg(second)})));
        }
        QStringList all = expected;
        all << u"Velmar-AUTO-20000101-000000.json.txt"_s << u"Velmar-AUTO-notes.json"_s;
        all.sort();
        QCOMPARE(backup_names(folder()), all);
        for (const QString &other : others) {
            QCOMPARE(file_test::read_file(QDir(folder()).filePath(other)), QByteArray("kept"));
        }
        QVERIFY(QFileInfo(folder() + u"/Velmar-AUTO-20000101-000000.json"_s).isDir());
        // Each name tells its time, and the newest name holds the newest list.
        const auto newest = AutoBackup::parse_file_name(u"Velmar-AUTO-20240301-120000-3.json"_s);
        QVERIFY(newest);
        QCOMPARE(newest->first, START);
        QCOMPARE(newest->second, 3);
    }

    // Backups of an earlier run count towards those kept.
    void earlier_backups_count_towards_the_kept()
    {
        QVERIFY(QDir().mkpath(folder()));
        const QString old_name = AutoBackup::file_name(START.addDays(-1));
        QVERIFY(file_test::write_file(QDir(folder()).filePath(old_name), "{}"));
        AutoBackup &auto_backup = backup();
        auto_backup.set_keep(2);
        auto_backup.set_folder(folder());
        QVERIFY(back_up(auto_backup, named({u"a"_s})));
        QCOMPARE(backup_names(folder()).size(), 2);
        m_now = START.addSecs(1);
        QVERIFY(back_up(auto_backup, named({u"b"_s})));
        QVERIFY(!backup_names(folder()).contains(old_name));
        QCOMPARE(backup_names(folder()).size(), 2);
    }

    // Plain, the backup is what accounts.json holds for the same list, byte for byte.
    void a_plain_backup_is_the_store_file()
    {
        const QList<Account> accounts = named({u"alice"_s, u"bob"_s});
        const QString store_path = m_dir->filePath(u"accounts.json"_s);
        std::optional<JsonStore> store = JsonStore::open(store_path);
        QVERIFY(store);
        Json list = Json::array();
        for (const Account &account : accounts) {
            list.push_back(account.json());
        }
        Json record = Json::object();
        record["list"] = list;
        QVERIFY(store->put("accounts", record));

        AutoBackup &auto_backup = backup();
        auto_backup.set_folder(folder());
        QSignalSpy checked(&auto_backup, &AutoBackup::backup_checked);
        auto_backup.changed(accounts, {});
        QVERIFY(checked.wait(5000));
        const QString path = checked.at(0).at(0).toString();
        QCOMPARE(file_test::read_file(path), file_test::read_file(store_path));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // Encrypted, the backup is a store file sealed under the store's key: the password and the recovery key each open
    // it, and nothing of an account shows in it.
    void an_encrypted_backup_opens_with_the_password_and_the_recovery_key()
    {
        SecureBytes recovery;
        const auto key = make_key("correct horse", &recovery);
        QVERIFY(key);
        const QList<Account> accounts = named({u"alice@example.com"_s, u"bob@example.com"_s});
        AutoBackup &auto_backup = backup();
        auto_backup.set_folder(folder());
        QSignalSpy checked(&auto_backup, &AutoBackup::backup_checked);
        auto_backup.changed(accounts, key);
        QVERIFY(checked.wait(5000));
        const QByteArray bytes = file_test::read_file(checked.at(0).at(0).toString());

        QVERIFY(bytes.startsWith(store_encryption::MAGIC));
        for (const QByteArray &clear : {QByteArray(SECRET), QByteArray("alice"), QByteArray("Example"),
                                        QByteArray("correct horse"), QByteArray(recovery.chars(), recovery.size())}) {
            QVERIFY2(!bytes.contains(clear), clear.constData());
        }
        const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(bytes);
        QVERIFY(envelope);
        const auto by_password =
            store_encryption::StoreKey::unlock_with_password(*envelope, SecureBytes::from(u"correct horse"_s));
        QVERIFY(by_password);
        const std::optional<SecureBytes> plaintext = by_password->open(*envelope);
        QVERIFY(plaintext);
        QCOMPARE(names_in(plaintext->view()), (QStringList{u"alice@example.com"_s, u"bob@example.com"_s}));

        const auto by_recovery = store_encryption::StoreKey::unlock_with_recovery_key(*envelope, recovery);
        QVERIFY(by_recovery);
        QVERIFY(by_recovery->open(*envelope));
        QVERIFY(!store_encryption::StoreKey::unlock_with_password(*envelope, SecureBytes::from(u"wrong"_s)));

        // The store opens it as its own file.
        QString error;
        std::optional<JsonStore> store = JsonStore::open(checked.at(0).at(0).toString(), &error, key);
        QVERIFY2(store, qPrintable(error));
        QCOMPARE(take_accounts(*store).accounts, accounts);
    }

    void a_failed_check_is_told_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QByteArray>("disk_gives"); // what the file holds when it is read back
        const QByteArray other_list = R"({"accounts":{"list":[{"name":"alice","secret":"GEZDGNBVGY3TQOJQ"}]}})";
        QTest::newRow("plain: an account missing") << false << other_list;
        QTest::newRow("plain: cut short") << false << QByteArray(R"({"accounts":{"list":[{"name")");
        QTest::newRow("plain: empty") << false << QByteArray();
        QTest::newRow("sealed: plain JSON in its place") << true << other_list;
        QTest::newRow("sealed: damaged") << true << QByteArray("velmar encrypted store\n{}\n");
    }
    void a_failed_check_is_told()
    {
        QFETCH(bool, encrypted);
        QFETCH(QByteArray, disk_gives);
        SecureBytes recovery;
        const auto key = encrypted ? make_key("pw", &recovery) : nullptr;
        AutoBackup &auto_backup = backup();
        auto_backup.set_folder(folder());
        auto_backup.set_before_check([disk_gives](const QString &path) { file_test::write_file(path, disk_gives); });
        QSignalSpy folder_read(&auto_backup, &AutoBackup::folder_read);
        QVERIFY(folder_read.wait(5000));
        QSignalSpy checked(&auto_backup, &AutoBackup::backup_checked);
        QSignalSpy failed(&auto_backup, &AutoBackup::backup_failed);
        auto_backup.changed(named({u"alice"_s, u"bob"_s}), key);
        QVERIFY(failed.wait(5000));
        QCOMPARE(checked.size(), 0);
        const QString message = failed.at(0).at(0).toString();
        QVERIFY2(message.startsWith(u"The automatic backup could not be made:\nVelmar-AUTO-20240301-120000.json did "
                                    "not read back as written"_s),
                 qPrintable(message));
        QVERIFY(!message.contains(QLatin1String(SECRET).left(16)));
        // Not counted: the file is gone and the reminder still asks for a backup.
        QCOMPARE(backup_names(folder()), QStringList());
        QVERIFY(!auto_backup.last_checked());
        QVERIFY(auto_backup.reminder_due());
    }

    // A plain file where the folder should be: nothing is written and the failure is told.
    void a_failed_write_is_told()
    {
        QVERIFY(file_test::write_file(folder(), "a file, not a folder"));
        AutoBackup &auto_backup = backup();
        auto_backup.set_folder(folder() + u"/inner"_s);
        QSignalSpy checked(&auto_backup, &AutoBackup::backup_checked);
        QSignalSpy failed(&auto_backup, &AutoBackup::backup_failed);
        auto_backup.changed(named({u"alice"_s}), {});
        QVERIFY(failed.wait(5000));
        QCOMPARE(checked.size(), 0);
        QVERIFY(failed.at(0).at(0).toString().startsWith(u"The automatic backup could not be made:\n"_s));
        QCOMPARE(file_test::read_file(folder()), QByteArray("a file, not a folder"));
    }

    void the_reminder_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("newest_days_ago"); // the newest backup in the folder; -1: none
        QTest::addColumn<bool>("due");
        QTest::newRow("off: never due") << false << -1 << false;
        QTest::newRow("on, no backup yet") << true << -1 << true;
        QTest::newRow("on, the newest from today") << true << 0 << false;
        QTest::newRow("on, the newest 29 days old") << true << 29 << false;
        QTest::newRow("on, the newest 31 days old") << true << 31 << true;
    }
    void the_reminder()
    {
        QFETCH(bool, on);
        QFETCH(int, newest_days_ago);
        QFETCH(bool, due);
        QVERIFY(QDir().mkpath(folder()));
        if (newest_days_ago >= 0) {
            // An older one beside it: the newest counts.
            for (const int days : {newest_days_ago + 60, newest_days_ago}) {
                const QString name = AutoBackup::file_name(START.addDays(-days));
                QVERIFY(file_test::write_file(QDir(folder()).filePath(name), "{}"));
            }
        }
        AutoBackup &auto_backup = backup();
        QSignalSpy turned(&auto_backup, &AutoBackup::reminder_due_changed);
        if (on) {
            QSignalSpy folder_read(&auto_backup, &AutoBackup::folder_read);
            auto_backup.set_folder(folder());
            QVERIFY(folder_read.wait(5000));
        }
        QCOMPARE(auto_backup.reminder_due(), due);
        QCOMPARE(turned.size(), due ? 1 : 0);
        if (!on) {
            return;
        }

        // Time passes: a month after the newest backup the reminder turns on; a new backup turns it off.
        m_now = START.addDays(40);
        auto_backup.update_reminder();
        QVERIFY(auto_backup.reminder_due());
        QCOMPARE(turned.size(), 1);
        QCOMPARE(turned.last().at(0).toBool(), true);
        QVERIFY(back_up(auto_backup, named({u"a"_s})));
        QVERIFY(!auto_backup.reminder_due());
        QCOMPARE(turned.last().at(0).toBool(), false);
        QCOMPARE(*auto_backup.last_checked(), m_now);
        m_now = START.addDays(40 + AutoBackup::REMINDER_DAYS + 1);
        auto_backup.update_reminder();
        QVERIFY(auto_backup.reminder_due());
    }
};

QTEST_GUILESS_MAIN(tst_AutoBackup)
#include "tst_auto_backup.moc"
