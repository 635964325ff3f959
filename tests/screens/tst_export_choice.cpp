// The export of an encrypted store, on the controller without a window: it asks first, the encrypted backup is the
// store sealed under its key in Downloads (readable by its owner only, no secret in the clear), the plain files
// come only after the warning, Cancel writes nothing; a plain store exports at once, as it always did. The Aegis
// vault, plain after its warning or sealed under a password typed twice, is read back by the restore's reader; a
// plain store reaches it too, asked for straight.
#include "export_utils/export_flow.h"
#include "import/backup_reader.h"
#include "screens/export_screen.h"
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "store/store_saver.h"
#include "support/file_test.h"
#include "support/screen_on_store.h"
#include "velmar_log.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using store_encryption::SecureBytes;

namespace {

const char SECRET[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const QDateTime PINNED_TIME(QDate(2024, 5, 6), QTime(7, 8, 9));
const QString BASE = u"Velmar-BAK-2024-05-06-07-08-09"_s;
const QString VAULT = u"aegis-export-2024-05-06-07-08-09.json"_s;
const QString VAULT_NOTICE = u"Aegis vault saved in Downloads:\n"_s + VAULT;

} // namespace

class tst_ExportChoice : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui_test::ScreenOnStore> m_screen;
    JsonStore::Key m_key;

    QString home() const { return m_dir->filePath(u"home"_s); }
    QString downloads() const { return home() + u"/Downloads"_s; }
    ExportScreen &exporter() { return m_screen->m_export_screen; }
    QString vault_path() const { return downloads() + u'/' + VAULT; }
    // The names and secrets of the accounts a reading accepted, in its order; a refused entry fails the test.
    static QStringList accepted(const account_import::BackupReading &reading)
    {
        QStringList fields;
        for (const account_import::BackupEntry &entry : reading.entries) {
            if (!entry.account) {
                return {u"refused: "_s + entry.reason};
            }
            fields << entry.account->name().value_or(QString()) + u' ' + entry.account->secret().value_or(QString());
        }
        return fields;
    }
    QStringList expected_fields() const
    {
        QStringList fields;
        for (const Account &account : m_screen->accounts()) {
            fields << *account.name() + u' ' + *account.secret();
        }
        return fields;
    }
    // A screen on a store of these names, its export into the test's home.
    void start(const QStringList &names, bool encrypted, bool key_at_hand = true)
    {
        Json list = Json::array();
        for (const QString &name : names) {
            list.push_back(Json{{"name", name.toStdString()}, {"secret", SECRET}, {"issuer", "Example"}});
        }
        QVERIFY(file_test::write_accounts(m_dir->filePath(u"accounts.json"_s), list));
        m_screen = std::make_unique<ui_test::ScreenOnStore>(m_dir->path());
        export_utils::ExportEnvironment env;
        env.home_dir = home();
        env.clock = [] { return PINNED_TIME; };
        exporter().set_export_environment(env);
        exporter().set_key_provider([this, key_at_hand] { return key_at_hand ? m_key : nullptr; });
        exporter().set_encrypted(encrypted);
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        SecureBytes recovery;
        m_key = store_encryption::StoreKey::create(SecureBytes::from(u"correct horse"_s),
                                                   store_encryption::LEAST_COST, &recovery);
        QVERIFY(m_key);
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_screen.reset(); }

    // Each path through the question, and what lands in Downloads.
    void answers_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QStringList>("answers"); // the controller's calls after export_accounts()
        QTest::addColumn<QList<ExportScreen::Asking>>("asked"); // asking after export_accounts() and each answer
        QTest::addColumn<QStringList>("files");                 // in Downloads afterwards
        QTest::addColumn<QString>("notice");
        using A = ExportScreen;
        const QStringList plain_files{BASE + u".html"_s, BASE + u".txt"_s};
        const QString plain_notice = u"Backups Saved in Downloads:\n"_s + BASE + u".txt\n"_s + BASE + u".html"_s;
        QTest::newRow("a plain store exports at once, asking nothing")
            << false << QStringList() << QList<A::Asking>{A::NOT_ASKING} << plain_files << plain_notice;
        QTest::newRow("encrypted: the encrypted backup")
            << true << QStringList{u"encrypted"_s} << QList<A::Asking>{A::CHOOSING, A::NOT_ASKING}
            << QStringList{BASE + u".json"_s} << u"Encrypted backup saved in Downloads:\n"_s + BASE + u".json"_s;
        QTest::newRow("encrypted: plain after the warning")
            << true << QStringList{u"plain"_s, u"confirm"_s}
            << QList<A::Asking>{A::CHOOSING, A::WARNING_PLAIN, A::NOT_ASKING} << plain_files << plain_notice;
        QTest::newRow("encrypted: cancel at the choice")
            << true << QStringList{u"cancel"_s} << QList<A::Asking>{A::CHOOSING, A::NOT_ASKING} << QStringList()
            << QString();
        QTest::newRow("encrypted: cancel at the warning")
            << true << QStringList{u"plain"_s, u"cancel"_s}
            << QList<A::Asking>{A::CHOOSING, A::WARNING_PLAIN, A::NOT_ASKING} << QStringList() << QString();
        QTest::newRow("encrypted: confirming the warning before it is shown does nothing")
            << true << QStringList{u"confirm"_s, u"cancel"_s}
            << QList<A::Asking>{A::CHOOSING, A::CHOOSING, A::NOT_ASKING} << QStringList() << QString();
        QTest::newRow("encrypted: the Aegis vault without a password after its warning")
            << true << QStringList{u"vault"_s, u"vault plain"_s, u"confirm"_s}
            << QList<A::Asking>{A::CHOOSING, A::AEGIS_PASSWORD, A::WARNING_AEGIS_PLAIN, A::NOT_ASKING}
            << QStringList{VAULT} << VAULT_NOTICE;
        QTest::newRow("encrypted: cancel at the vault's password")
            << true << QStringList{u"vault"_s, u"cancel"_s}
            << QList<A::Asking>{A::CHOOSING, A::AEGIS_PASSWORD, A::NOT_ASKING} << QStringList() << QString();
        QTest::newRow("encrypted: cancel at the vault's warning")
            << true << QStringList{u"vault"_s, u"vault plain"_s, u"cancel"_s}
            << QList<A::Asking>{A::CHOOSING, A::AEGIS_PASSWORD, A::WARNING_AEGIS_PLAIN, A::NOT_ASKING} << QStringList()
            << QString();
        QTest::newRow("encrypted: the vault's answers before the vault is chosen do nothing")
            << true << QStringList{u"vault plain"_s, u"cancel"_s}
            << QList<A::Asking>{A::CHOOSING, A::CHOOSING, A::NOT_ASKING} << QStringList() << QString();
        QTest::newRow("encrypted: confirming at the vault's password writes nothing")
            << true << QStringList{u"vault"_s, u"confirm"_s, u"cancel"_s}
            << QList<A::Asking>{A::CHOOSING, A::AEGIS_PASSWORD, A::AEGIS_PASSWORD, A::NOT_ASKING} << QStringList()
            << QString();
    }
    void answers()
    {
        QFETCH(bool, encrypted);
        QFETCH(QStringList, answers);
        QFETCH(QList<ExportScreen::Asking>, asked);
        QFETCH(QStringList, files);
        QFETCH(QString, notice);
        start({u"alice"_s, u"bob"_s}, encrypted);
        QSignalSpy notices(m_screen->notices(), &Notices::export_feedback_requested);
        QSignalSpy asking_changed(&exporter(), &ExportScreen::asking_changed);

        QList<ExportScreen::Asking> seen;
        m_screen->export_accounts();
        seen << exporter().asking();
        for (const QString &answer : answers) {
            QCOMPARE(file_test::entries(downloads()), QStringList()); // nothing written while it asks
            if (answer == "encrypted"_L1) {
                exporter().choose_encrypted_backup();
            } else if (answer == "plain"_L1) {
                exporter().choose_plain_export();
            } else if (answer == "confirm"_L1) {
                exporter().confirm_plain_export();
            } else if (answer == "vault"_L1) {
                exporter().choose_aegis_vault();
            } else if (answer == "vault plain"_L1) {
                exporter().choose_plain_aegis_vault();
            } else {
                exporter().cancel();
            }
            seen << exporter().asking();
        }
        QCOMPARE(seen, asked);
        QCOMPARE(file_test::entries(downloads()), files);
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            QCOMPARE(notices.at(0).at(0).toString(), notice);
        }
        if (!encrypted) {
            QCOMPARE(asking_changed.size(), 0);
        }
    }

    // The encrypted backup is the store sealed under its key: it opens with the password as the store does, holds
    // nothing in the clear, and only its owner reads it.
    void the_encrypted_backup_opens_with_the_password()
    {
        start({u"alice"_s, u"bob"_s}, true);
        m_screen->export_accounts();
        exporter().choose_encrypted_backup();
        const QString path = downloads() + u'/' + BASE + u".json"_s;
        const QByteArray bytes = file_test::read_file(path);
        QVERIFY(bytes.startsWith(store_encryption::MAGIC));
        QVERIFY(!bytes.contains(SECRET));
        QVERIFY(!bytes.contains("alice"));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(bytes);
        QVERIFY(envelope);
        const auto key =
            store_encryption::StoreKey::unlock_with_password(*envelope, SecureBytes::from(u"correct horse"_s));
        QVERIFY(key);
        std::optional<JsonStore> store = JsonStore::open(path, nullptr, key);
        QVERIFY(store);
        QCOMPARE(take_accounts(*store).accounts, m_screen->accounts());
    }

    // The plain vault, once its warning is confirmed, is what the restore reads back: every account's name and
    // secret, in the list's order; it is readable by its owner only, as the TXT backup is.
    void the_plain_vault_is_read_back_by_the_restore()
    {
        start({u"alice"_s, u"bob"_s}, true);
        m_screen->export_accounts();
        exporter().choose_aegis_vault();
        exporter().choose_plain_aegis_vault();
        exporter().confirm_plain_export();
        QCOMPARE(QFileInfo(vault_path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        const account_import::BackupReading reading = account_import::read_backup_file(vault_path());
        QCOMPARE(reading.format, account_import::BackupFormat::Aegis);
        QVERIFY(!reading.needs_password());
        QCOMPARE(accepted(reading), expected_fields());
    }

    // Sealed under the password typed twice, off the window's thread: nothing readable in the file, which the
    // restore's reader opens with that password and refuses with another.
    void the_sealed_vault_opens_with_its_password()
    {
        start({u"alice"_s, u"bob"_s}, true);
        QSignalSpy notices(m_screen->notices(), &Notices::export_feedback_requested);
        QSignalSpy sealing(&exporter(), &ExportScreen::sealing_changed);
        m_screen->export_accounts();
        exporter().choose_aegis_vault();
        const QString password = u"pässwörd 1"_s;
        exporter().seal_aegis_vault(password, password);
        QCOMPARE(exporter().asking(), ExportScreen::NOT_ASKING);
        QVERIFY(exporter().sealing());
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 20000);
        QCOMPARE(notices.at(0).at(0).toString(), VAULT_NOTICE);
        QVERIFY(!exporter().sealing());
        QCOMPARE(sealing.size(), 2);

        const QByteArray bytes = file_test::read_file(vault_path());
        QVERIFY(!bytes.contains(SECRET));
        QVERIFY(!bytes.contains("alice"));
        const account_import::BackupReading reading = account_import::read_backup(bytes);
        QCOMPARE(reading.format, account_import::BackupFormat::Aegis);
        QVERIFY(reading.needs_password());
        QVERIFY(reading.unlock(SecureBytes::from(u"pässwörd 2"_s)).wrong_password);
        QCOMPARE(accepted(reading.unlock(SecureBytes::from(password))), expected_fields());
    }

    // The vault asked for straight, as the security settings ask for it: whatever the store, the question starts at
    // the vault's password; the vault, sealed or plain after its warning, is read back by the restore's reader. With
    // no accounts the export's own notice comes and nothing is asked.
    void the_vault_asked_for_straight_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("password"); // empty: without a password, after its warning
        QTest::addColumn<QString>("notice");
        const QStringList two{u"alice"_s, u"bob"_s};
        QTest::newRow("a plain store: sealed under the password") << two << false << u"pässwörd 1"_s << VAULT_NOTICE;
        QTest::newRow("a plain store: without a password") << two << false << QString() << VAULT_NOTICE;
        QTest::newRow("an encrypted store: sealed under the password") << two << true << u"pässwörd 1"_s
                                                                       << VAULT_NOTICE;
        QTest::newRow("no accounts: nothing asked") << QStringList() << false << u"x"_s
                                                    << u"There are no accounts to export"_s;
    }
    void the_vault_asked_for_straight()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, encrypted);
        QFETCH(QString, password);
        QFETCH(QString, notice);
        start(names, encrypted);
        QSignalSpy notices(m_screen->notices(), &Notices::export_feedback_requested);
        exporter().export_aegis_vault();
        if (names.isEmpty()) {
            QCOMPARE(exporter().asking(), ExportScreen::NOT_ASKING);
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.at(0).at(0).toString(), notice);
            QCOMPARE(file_test::entries(downloads()), QStringList());
            return;
        }
        QCOMPARE(exporter().asking(), ExportScreen::AEGIS_PASSWORD);
        QCOMPARE(notices.size(), 0);
        if (password.isEmpty()) {
            exporter().choose_plain_aegis_vault();
            QCOMPARE(exporter().asking(), ExportScreen::WARNING_AEGIS_PLAIN);
            QCOMPARE(file_test::entries(downloads()), QStringList());
            exporter().confirm_plain_export();
        } else {
            exporter().seal_aegis_vault(password, password + u'!');
            QCOMPARE(exporter().password_problem(), ExportScreen::PASSWORDS_DIFFER);
            exporter().seal_aegis_vault(password, password);
        }
        QCOMPARE(exporter().asking(), ExportScreen::NOT_ASKING);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 20000);
        QCOMPARE(notices.at(0).at(0).toString(), notice);
        QCOMPARE(file_test::entries(downloads()), QStringList{VAULT});

        const account_import::BackupReading reading = account_import::read_backup_file(vault_path());
        QCOMPARE(reading.format, account_import::BackupFormat::Aegis);
        QCOMPARE(reading.needs_password(), !password.isEmpty());
        if (!password.isEmpty()) {
            QVERIFY(!file_test::read_file(vault_path()).contains(SECRET));
            QVERIFY(reading.unlock(SecureBytes::from(u"pässwörd 2"_s)).wrong_password);
        }
        QCOMPARE(accepted(password.isEmpty() ? reading : reading.unlock(SecureBytes::from(password))),
                 expected_fields());
    }

    // A vault asked for while another is being sealed is sealed too, each with its notice.
    void a_second_vault_while_the_first_seals()
    {
        start({u"alice"_s}, true);
        QSignalSpy notices(m_screen->notices(), &Notices::export_feedback_requested);
        QSignalSpy sealing(&exporter(), &ExportScreen::sealing_changed);
        for (const QString &password : {u"first"_s, u"second"_s}) {
            m_screen->export_accounts();
            exporter().choose_aegis_vault();
            exporter().seal_aegis_vault(password, password);
        }
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 2, 20000);
        QCOMPARE(notices.at(0).at(0).toString(), VAULT_NOTICE);
        QCOMPARE(notices.at(1).at(0).toString(), VAULT_NOTICE);
        QVERIFY(!exporter().sealing());
        QCOMPARE(sealing.size(), 2); // on with the first, off after the last
    }

    // A password the vault refuses keeps the question, says why and writes nothing; the next good pair seals.
    void vault_passwords_refused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<ExportScreen::PasswordProblem>("problem");
        QTest::newRow("empty") << QString() << QString() << ExportScreen::EMPTY_PASSWORD;
        QTest::newRow("empty, the repetition typed") << QString() << u"x"_s << ExportScreen::EMPTY_PASSWORD;
        QTest::newRow("the two differ") << u"secret one"_s << u"secret onE"_s << ExportScreen::PASSWORDS_DIFFER;
        QTest::newRow("the repetition cut short")
            << u"secret one"_s << u"secret on"_s << ExportScreen::PASSWORDS_DIFFER;
    }
    void vault_passwords_refused()
    {
        QFETCH(QString, password);
        QFETCH(QString, repeated);
        QFETCH(ExportScreen::PasswordProblem, problem);
        start({u"alice"_s}, true);
        QSignalSpy notices(m_screen->notices(), &Notices::export_feedback_requested);
        m_screen->export_accounts();
        exporter().choose_aegis_vault();
        exporter().seal_aegis_vault(password, repeated);
        QCOMPARE(exporter().password_problem(), problem);
        QCOMPARE(exporter().asking(), ExportScreen::AEGIS_PASSWORD);
        QVERIFY(!exporter().sealing());

        exporter().seal_aegis_vault(u"good"_s, u"good"_s);
        QCOMPARE(exporter().password_problem(), ExportScreen::NO_PROBLEM);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 20000);
        QCOMPARE(notices.at(0).at(0).toString(), VAULT_NOTICE);
        QCOMPARE(file_test::entries(downloads()), QStringList{VAULT});
    }

    // Cancel after a refusal writes nothing and leaves no reason behind for the next vault.
    void cancel_after_a_refused_password_writes_nothing()
    {
        start({u"alice"_s}, true);
        m_screen->export_accounts();
        exporter().choose_aegis_vault();
        exporter().seal_aegis_vault(u"a"_s, u"b"_s);
        QCOMPARE(exporter().password_problem(), ExportScreen::PASSWORDS_DIFFER);
        exporter().cancel();
        QCOMPARE(exporter().asking(), ExportScreen::NOT_ASKING);
        QCOMPARE(exporter().password_problem(), ExportScreen::NO_PROBLEM);
        exporter().seal_aegis_vault(u"a"_s, u"a"_s); // no longer asked: nothing is sealed
        QVERIFY(!exporter().sealing());
        QCOMPARE(file_test::entries(downloads()), QStringList());
    }

    // A vault that cannot be written says so in one notice and leaves the file in Downloads' place alone.
    void a_vault_that_cannot_be_written_says_so()
    {
        start({u"alice"_s}, true);
        QVERIFY(QDir().mkpath(home()));
        QVERIFY(file_test::write_file(downloads(), "a file"));
        QSignalSpy notices(m_screen->notices(), &Notices::export_feedback_requested);
        m_screen->export_accounts();
        exporter().choose_aegis_vault();
        exporter().seal_aegis_vault(u"good"_s, u"good"_s);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 20000);
        QCOMPARE(notices.at(0).at(0).toString(), u"Error creating the Aegis vault."_s);
        QCOMPARE(file_test::read_file(downloads()), QByteArray("a file"));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("key_at_hand");
        QTest::addColumn<bool>("file_for_downloads");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no accounts: nothing to choose") << QStringList() << true << false
                                                        << u"There are no accounts to export"_s;
        QTest::newRow("the key is not at hand") << QStringList{u"alice"_s} << false << false
                                                << u"Error creating the encrypted backup."_s;
        QTest::newRow("a file where Downloads should be") << QStringList{u"alice"_s} << true << true
                                                          << u"Error creating the encrypted backup."_s;
    }
    void failures()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, key_at_hand);
        QFETCH(bool, file_for_downloads);
        QFETCH(QString, notice);
        start(names, true, key_at_hand);
        if (file_for_downloads) {
            QVERIFY(QDir().mkpath(home()));
            QVERIFY(file_test::write_file(downloads(), "a file"));
        }
        QSignalSpy notices(m_screen->notices(), &Notices::export_feedback_requested);
        m_screen->export_accounts();
        if (!names.isEmpty()) {
            QCOMPARE(exporter().asking(), ExportScreen::CHOOSING);
            exporter().choose_encrypted_backup();
        }
        QCOMPARE(exporter().asking(), ExportScreen::NOT_ASKING);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), notice);
        if (file_for_downloads) {
            QCOMPARE(file_test::read_file(downloads()), QByteArray("a file"));
        } else {
            QCOMPARE(file_test::entries(downloads()), QStringList());
        }
    }

    // The store turning plain while the question shows takes the question away.
    void a_change_of_store_ends_the_question()
    {
        start({u"alice"_s}, true);
        m_screen->export_accounts();
        QCOMPARE(exporter().asking(), ExportScreen::CHOOSING);
        exporter().set_encrypted(false);
        QCOMPARE(exporter().asking(), ExportScreen::NOT_ASKING);
        exporter().choose_encrypted_backup();
        QCOMPARE(file_test::entries(downloads()), QStringList());
    }
};

QTEST_MAIN(tst_ExportChoice)
#include "tst_export_choice.moc"
